export * from "./platform";
export { useIsMobileWidth, MOBILE_MAX_WIDTH } from "./useIsMobileWidth";
