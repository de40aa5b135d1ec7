export { Header, type HeaderProps } from "./Header";
export { Footer } from "./Footer";
export { StatusIndicator } from "./StatusIndicator";
export { NAV_ENTRIES, isEntryActive, navEntries, showsAssistantButton } from "./navigation";
