import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function ImprintScreen() {
  return <PlaceholderScreen feature="Imprint" title="Imprint" />;
}
