import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function PlannerScreen() {
  return <PlaceholderScreen feature="BookPlanner" title="Plotloom" />;
}
