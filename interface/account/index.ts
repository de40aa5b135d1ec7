// The account area's pieces used by other screens.
export { SurveyBanner } from "./survey/SurveyBanner";
