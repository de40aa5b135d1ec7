import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function AdminScreen() {
  return <PlaceholderScreen feature="Administration" title="Administration" />;
}
