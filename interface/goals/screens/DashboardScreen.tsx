import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function DashboardScreen() {
  return <PlaceholderScreen feature="Dashboard" title="Dashboard" isHome />;
}
