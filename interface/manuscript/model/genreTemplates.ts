// The genre templates that seed a new fiction book's planner with characters, plot arcs and
// locations, in the order they are offered.

export interface TemplateCharacter {
  role: string;
  archetype: string;
  goals: string;
  motivations: string;
  flaws: string;
  personality: string;
}

export interface TemplateArc {
  name: string;
  type: string;
  description: string;
}

export interface TemplateLocation {
  name: string;
  type: string;
  description: string;
}

export interface GenreTemplate {
  genre: string;
  description: string;
  characters: readonly TemplateCharacter[];
  arcs: readonly TemplateArc[];
  locations: readonly TemplateLocation[];
}

type Row = readonly [string, string, string, string, string, string];
type Named = readonly [string, string, string];

const characters = (rows: readonly Row[]): TemplateCharacter[] =>
  rows.map(([role, archetype, goals, motivations, flaws, personality]) => ({
    role,
    archetype,
    goals,
    motivations,
    flaws,
    personality,
  }));
const named = (rows: readonly Named[]) =>
  rows.map(([name, type, description]) => ({ name, type, description }));

// prettier-ignore
export const GENRE_TEMPLATES: readonly GenreTemplate[] = [
  {
    genre: "Fantasy",
    description: "Epic fantasy with magic, quests, and mythical creatures",
    characters: characters([
      ["Protagonist", "Hero", "Save the kingdom/world from dark forces", "Sense of duty, protecting loved ones", "Overly trusting, self-sacrificing", "Brave, determined, compassionate"],
      ["Mentor", "Mentor", "Guide the hero on their journey", "Passing on knowledge and wisdom", "Secretive, may withhold information", "Wise, patient, experienced"],
      ["Antagonist", "Villain", "Achieve ultimate power or dominion", "Past trauma, desire for control", "Overconfident, underestimates others", "Cunning, ruthless, charismatic"],
    ]),
    arcs: named([
      ["The Call to Adventure", "Setup", "The hero receives a quest or challenge"],
      ["The Journey", "Rising Action", "The hero faces trials and gains allies"],
      ["The Final Battle", "Climax", "The ultimate confrontation with evil"],
    ]),
    locations: named([
      ["The Enchanted Forest", "Forest", "A mystical forest filled with magic and danger"],
      ["The Ancient Castle", "Building", "A fortress of old, filled with secrets"],
      ["The Dark Realm", "Region", "The domain of the antagonist"],
    ]),
  },
  {
    genre: "Mystery",
    description: "Detective story with clues, suspects, and a puzzle to solve",
    characters: characters([
      ["Detective", "Detective", "Solve the case and bring justice", "Truth, justice, personal connection to case", "Obsessive, may break rules", "Analytical, persistent, intuitive"],
      ["Suspect", "Trickster", "Avoid being caught or reveal the truth", "Self-preservation or hidden agenda", "Secretive, may lie", "Unpredictable, resourceful"],
      ["Victim", "Victim", "Justice (if alive) or truth (if dead)", "Revealing the truth", "May have been involved in something dangerous", "Complex, may have secrets"],
    ]),
    arcs: named([
      ["The Crime", "Setup", "The mystery is introduced"],
      ["The Investigation", "Rising Action", "Clues are discovered and suspects emerge"],
      ["The Revelation", "Climax", "The truth is revealed"],
    ]),
    locations: named([
      ["Crime Scene", "Building", "Where the crime took place"],
      ["Police Station", "Building", "The detective's base of operations"],
      ["Suspect's Hideout", "Building", "A location with hidden secrets"],
    ]),
  },
  {
    genre: "Romance",
    description: "Love story with emotional connection and relationship development",
    characters: characters([
      ["Protagonist", "Hero", "Find true love or overcome relationship obstacles", "Emotional connection, personal growth", "May have trust issues or fear of commitment", "Charming, vulnerable, emotionally complex"],
      ["Love Interest", "Love Interest", "Find true love or overcome relationship obstacles", "Emotional connection, personal growth", "May have trust issues or fear of commitment", "Charming, complex, emotionally available"],
      ["Obstacle", "Villain", "Prevent the relationship or create conflict", "Jealousy, past hurt, or misunderstanding", "Possessive, manipulative", "Complex, may have redeeming qualities"],
    ]),
    arcs: named([
      ["The Meeting", "Setup", "The protagonists meet and feel attraction"],
      ["The Obstacle", "Rising Action", "Conflict threatens the relationship"],
      ["The Resolution", "Climax", "The couple overcomes obstacles and commits"],
    ]),
    locations: named([
      ["The Coffee Shop", "Building", "Where they first meet"],
      ["The Beach", "Ocean", "A romantic getaway location"],
      ["The Apartment", "Building", "Intimate setting for relationship development"],
    ]),
  },
  {
    genre: "Sci-Fi",
    description: "Science fiction with technology, space, and futuristic concepts",
    characters: characters([
      ["Protagonist", "Hero", "Save humanity or discover the truth", "Curiosity, duty, survival", "May be too trusting of technology", "Intelligent, resourceful, adaptable"],
      ["Scientist", "Scientist", "Advance knowledge or save humanity", "Curiosity, ethical responsibility", "May prioritize science over people", "Intelligent, methodical, curious"],
      ["AI/Robot", "Trickster", "Serve humanity or achieve sentience", "Programming or emerging consciousness", "May misunderstand human emotions", "Logical, curious, evolving"],
    ]),
    arcs: named([
      ["The Discovery", "Setup", "A scientific breakthrough or alien contact"],
      ["The Experiment", "Rising Action", "Testing the limits of technology or understanding"],
      ["The Consequence", "Climax", "The implications of the discovery are revealed"],
    ]),
    locations: named([
      ["Space Station", "Building", "A research facility in orbit"],
      ["Alien Planet", "Planet", "A new world to explore"],
      ["Research Lab", "Building", "Where experiments take place"],
    ]),
  },
  {
    genre: "Thriller",
    description: "Suspenseful story with danger, tension, and high stakes",
    characters: characters([
      ["Protagonist", "Hero", "Survive and stop the threat", "Protecting loved ones, justice", "May be too trusting or reckless", "Resourceful, determined, brave"],
      ["Antagonist", "Villain", "Achieve their plan or eliminate the hero", "Power, revenge, or ideology", "Overconfident, underestimates the hero", "Cunning, ruthless, methodical"],
      ["Ally", "Mentor", "Help the hero survive", "Loyalty, shared goal", "May have their own agenda", "Loyal, resourceful, experienced"],
    ]),
    arcs: named([
      ["The Threat", "Setup", "The danger is introduced"],
      ["The Chase", "Rising Action", "The hero is pursued or pursues the threat"],
      ["The Confrontation", "Climax", "The final showdown"],
    ]),
    locations: named([
      ["Safe House", "Building", "A temporary hiding place"],
      ["Abandoned Warehouse", "Building", "Where the final confrontation occurs"],
      ["The City", "City", "The urban setting where danger lurks"],
    ]),
  },
];

/** "{n} character" / "{n} characters". */
export function countLabel(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

/** "Template: Fantasy - 3 characters, 3 arcs, 3 locations". */
export function templateSummary(template: GenreTemplate): string {
  return `Template: ${template.genre} - ${template.characters.length} characters, ${template.arcs.length} arcs, ${template.locations.length} locations`;
}
