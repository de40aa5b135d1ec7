import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function IdearyScreen() {
  return <PlaceholderScreen feature="Ideary" title="Ideary" />;
}
