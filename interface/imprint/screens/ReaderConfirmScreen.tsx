import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function ReaderConfirmScreen() {
  return <PublicPlaceholderScreen feature="Imprint subscription" title="Confirm Subscription" />;
}
