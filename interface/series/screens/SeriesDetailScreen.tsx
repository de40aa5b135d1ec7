import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function SeriesDetailScreen() {
  return <PlaceholderScreen feature="SeriesDetail" title="Series" />;
}
