import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function OnboardingScreen() {
  return <PublicPlaceholderScreen feature="Onboarding" />;
}
