import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function BookEditorScreen() {
  return <PlaceholderScreen feature="BookEditor" title="Book Editor" />;
}
