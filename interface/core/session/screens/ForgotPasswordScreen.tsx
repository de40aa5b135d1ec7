import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function ForgotPasswordScreen() {
  return <PublicPlaceholderScreen feature="Forgot password" />;
}
