import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function CommunityPostScreen() {
  return <PlaceholderScreen feature="CommunityPost" title="Commons" />;
}
