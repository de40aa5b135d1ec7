import { PlaceholderScreen } from "@/core/screens/PlaceholderScreen";

export default function CommunityProfileScreen() {
  return <PlaceholderScreen feature="CommunityProfile" title="Commons" />;
}
