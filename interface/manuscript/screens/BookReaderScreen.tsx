import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function BookReaderScreen() {
  return <PlaceholderScreen feature="BookReader" title="Reading View" />;
}
