// What other features use of the planner: the Writing Companion's view of a book's plan.
export { CompanionPlanner } from "./components/CompanionPlanner";
