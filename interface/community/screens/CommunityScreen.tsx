import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function CommunityScreen() {
  return <PlaceholderScreen feature="Community" title="Commons" />;
}
