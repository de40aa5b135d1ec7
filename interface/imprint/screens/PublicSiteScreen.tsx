import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function PublicSiteScreen() {
  return <PublicPlaceholderScreen feature="Author site" title="Author Site" />;
}
