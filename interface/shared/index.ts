export { Button, buttonVariants } from "./ui/button";
export {
  Sheet,
  SheetClose,
  SheetContent,
  SheetDescription,
  SheetTitle,
  SheetTrigger,
} from "./ui/sheet";
export { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./ui/tooltip";
export { FullScreenSpinner } from "./ui/spinner";
export { cn } from "./ui/cn";
