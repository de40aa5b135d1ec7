import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function ReaderUnsubscribeScreen() {
  return <PublicPlaceholderScreen feature="Imprint unsubscribe" title="Unsubscribe from Updates" />;
}
