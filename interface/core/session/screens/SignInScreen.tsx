import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function SignInScreen() {
  return <PublicPlaceholderScreen feature="Sign in" />;
}
