import { PublicPlaceholderScreen } from "@/core/screens/PublicPlaceholderScreen";

export default function SignUpScreen() {
  return <PublicPlaceholderScreen feature="Sign up" />;
}
