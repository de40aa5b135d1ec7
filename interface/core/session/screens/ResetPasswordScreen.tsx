import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function ResetPasswordScreen() {
  return <PublicPlaceholderScreen feature="Reset password" />;
}
