import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function ChallengesScreen() {
  return <PlaceholderScreen feature="Challenges" title="Challenges" />;
}
