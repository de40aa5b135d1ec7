import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function SettingsScreen() {
  return <PlaceholderScreen feature="Settings" title="Settings" />;
}
