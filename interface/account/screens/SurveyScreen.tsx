import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function SurveyScreen() {
  return <PublicPlaceholderScreen feature="Calamo Feedback" />;
}
