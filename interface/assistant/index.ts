export { AssistantEntry, type AssistantLocation } from "./AssistantEntry";
