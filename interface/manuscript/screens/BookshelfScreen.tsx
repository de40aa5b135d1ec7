import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function BookshelfScreen() {
  return <PlaceholderScreen feature="BooksDashboard" />;
}
