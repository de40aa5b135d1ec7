import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function SeriesListScreen() {
  return <PlaceholderScreen feature="Series" title="Series" />;
}
