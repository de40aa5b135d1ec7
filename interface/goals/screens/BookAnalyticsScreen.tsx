import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function BookAnalyticsScreen() {
  return <PlaceholderScreen feature="Analytics" title="Book Analytics" />;
}
