import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function CommunityRoomScreen() {
  return <PlaceholderScreen feature="CommunityRoom" title="Commons" />;
}
