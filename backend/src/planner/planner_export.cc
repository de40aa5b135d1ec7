/*
 * Turns a book's planning rows into a Word or PDF file and registers the two functions that
 * clients call for it. A request is checked, the book is read and the caller's right to it
 * settled, and only then are the outline and planner tables read. The rows become a Document of
 * divisions and blocks, which a writer turns into bytes that go back as Base64 in JSON. The
 * outline is read once into a forest of pointers that both exports walk. An error from a read ends
 * the export and reaches the caller unchanged, so a partial document is not returned.
 */
#include "planner/planner_export.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "auth/crypto.h"
#include "common/error_catalog.h"
#include "export/docx_writer.h"
#include "export/pdf_writer.h"

namespace calamo::backend::planner {
namespace {

using document::Block;
using document::BlockKind;
using document::Division;
using document::DivisionKind;
using document::Document;
using document::ExportReaders;
using document::Run;
using nlohmann::json;

// Accepts the form 8-4-4-4-12: 36 characters with hyphens at positions 8, 13, 18 and 23 and hex
// digits of either case elsewhere. The version digits are not checked. ReadPlannableBook relies on
// this before it puts the id into query text, so a character such as & or = cannot get into the
// query through the id.
bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// A column as text: strings as they are, numbers and booleans written out, lists joined by ", ",
// null, objects and anything else empty.
std::string Text(const json& row, const std::string& key) {
  // A missing column reads the same as a null one, so callers cannot tell the two apart and need
  // not check first.
  auto it = row.find(key);
  if (it == row.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "Yes" : "No";
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_number()) return it->dump();
  if (it->is_array()) {
    std::string out;
    for (const auto& e : *it) {
      // Entries that are not strings, or are empty, are passed over before the separator is added:
      // ["a", "", 3, "b"] gives "a, b".
      if (!e.is_string() || e.get<std::string>().empty()) continue;
      if (!out.empty()) out += ", ";
      out += e.get<std::string>();
    }
    return out;
  }
  return {};
}

// Empty text counts as blank, since all_of holds for an empty range. The cast matters because
// isspace is undefined for negative values, which the bytes of UTF-8 text can be where char is
// signed.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

Block Heading(int level, std::string text) {
  Block block;
  block.kind = BlockKind::kHeading;
  // Deeply nested outline items ask for levels beyond 6; they all end up at 6 and so look like
  // siblings.
  block.level = std::clamp(level, 1, 6);
  block.runs.push_back(Run{.text = std::move(text), .style = {}});
  return block;
}

// One paragraph per line of `text`, the first led by a bold "Label: " when a label is given.
void AddText(std::vector<Block>& body, std::string_view label, std::string_view text) {
  // Blank text adds nothing, not even its label. The callers depend on this: they pass each field
  // without a check, and the unfilled ones leave no trace.
  if (Blank(text)) return;
  bool first = true;
  size_t start = 0;
  // The last line has no line break after it, so end becomes the text's size and start one more,
  // which ends the loop. For "a\nb" start goes 0, 2, 4 while the size is 3. The test uses <= so
  // that start may equal the size, as it does after a closing line break; the empty line found
  // there is then skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    // Blank lines are dropped, except a blank first line under a label, which is kept so that the
    // label is not lost. The text "\nfoo" labelled "Notes" gives a paragraph with only "Notes: "
    // and then one with "foo".
    if (Blank(line) && !(first && !label.empty())) continue;
    Block block;
    if (first && !label.empty()) {
      document::TextStyle bold;
      bold.bold = true;
      block.runs.push_back(Run{.text = std::string(label) + ": ", .style = bold});
    }
    if (!line.empty()) block.runs.push_back(Run{.text = std::move(line), .style = {}});
    body.push_back(std::move(block));
    first = false;
  }
}

// The answer is the same for a book that does not exist and for one the caller has no part in, so
// it does not tell which of the two it was.
Error NotFound() {
  return MakeError(errors::functions::kForbidden,
                   "This book does not exist or you do not have access to it");
}

Result<json> Rows(const ExportReaders& readers, const Caller& caller, std::string_view table,
                  const std::string& query) {
  auto rows = readers.read_rows(caller, table, query);
  if (!rows) return std::unexpected(rows.error());
  // A reply that is not a list is treated as no rows, so callers can loop over the result and test
  // it with empty() without checking its type.
  if (!rows->is_array()) return json::array();
  return rows;
}

// The book when the caller may plan it: its owner, a co-author, or the service role.
Result<json> ReadPlannableBook(const ExportReaders& readers, const Caller& caller,
                               std::string_view book_id) {
  // This must stay ahead of the queries below, which join the id into their text as it is.
  if (!IsUuid(book_id)) return Fail(errors::functions::kInvalidRequest, "bookId must be a book id");
  const std::string id(book_id);
  auto books = Rows(readers, caller, "books",
                    "select=id,title,subtitle,author,user_id,book_type,status,book_overview,"
                    "target_word_count,daily_word_goal,target_completion_date&id=eq." +
                        id);
  if (!books) return std::unexpected(books.error());
  if (books->empty()) return std::unexpected(NotFound());
  json book = books->at(0);
  // The owner and the service role are let through here without a second query. Other callers need
  // a row in book_collaborators.
  if (caller.role == Role::kServiceRole || Text(book, "user_id") == caller.user_id) return book;
  auto roles = Rows(readers, caller, "book_collaborators",
                    "select=role&book_id=eq." + id + "&user_id=eq." + caller.user_id);
  if (!roles) return std::unexpected(roles.error());
  for (const auto& row : *roles)
    if (Text(row, "role") == "co_author") return book;
  // A caller with no collaborator row gets the answer for an unknown book. One who has a row, but
  // not as co_author, already knows of the book and is told the real reason.
  if (roles->empty()) return std::unexpected(NotFound());
  return Fail(errors::functions::kForbidden,
              "Only the author and co-authors may export this book's planning material");
}

const char* StatusLabel(const std::string& status) {
  static const std::map<std::string, const char*> labels = {{"idea", "Idea"},
                                                            {"outlined", "Outlined"},
                                                            {"drafting", "Drafting"},
                                                            {"revised", "Revised"},
                                                            {"final", "Final"}};
  auto it = labels.find(status);
  // An unknown or empty status shows as "Idea", so a scene in the export always has a status line.
  return it == labels.end() ? "Idea" : it->second;
}

// The names rows of another table are shown by: id -> name.
using Names = std::map<std::string, std::string>;

Names NamesOf(const json& rows, const std::string& column) {
  Names names;
  for (const auto& row : rows) names[Text(row, "id")] = Text(row, column);
  return names;
}

// An id that matches no row gives an empty name, which AddText then leaves out; a dangling
// reference costs its line in the export, not the whole export.
std::string NameOf(const Names& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

// The book's outline as a forest: each item's children by order_index (equal values keep the
// order read); an item whose parent is not in the book sits at root.
struct Outline {
  // Owns the rows that roots and children point into. Moving an Outline keeps those pointers good,
  // because the array's elements stay where they are on the heap. A copy would still point into
  // the original's rows, and adding to or removing from items after the links are made can leave
  // them dangling.
  json items = json::array();
  std::vector<const json*> roots;
  std::map<std::string, std::vector<const json*>> children;
  Names titles;                                          // outline item id -> title
  Names characters;                                      // character id -> name
  Names locations;                                       // location id -> name
  std::map<std::string, std::vector<std::string>> cast;  // outline item id -> character names

  // Returns a copy of the pointer list, so an item without children simply gives an empty one. The
  // rows themselves are not copied and still belong to items.
  std::vector<const json*> ChildrenOf(const json& item) const {
    auto it = children.find(Text(item, "id"));
    return it == children.end() ? std::vector<const json*>{} : it->second;
  }
};

Result<Outline> ReadOutline(const ExportReaders& readers, const Caller& caller,
                            const std::string& id) {
  Outline outline;
  auto items = Rows(readers, caller, "book_outline_items",
                    "select=id,item_type,title,summary,parent_id,order_index,scene_status,"
                    "pov_character_id,location_id,scene_goal,scene_conflict,scene_outcome,"
                    "emotional_shift_from,emotional_shift_to,chapter_purpose,chapter_key_points,"
                    "chapter_outcome,book_scene_characters(character_id)&book_id=eq." +
                        id + "&order=order_index.asc,created_at.asc,id.asc");
  if (!items) return std::unexpected(items.error());
  auto characters = Rows(readers, caller, "book_characters", "select=id,name&book_id=eq." + id);
  if (!characters) return std::unexpected(characters.error());
  auto locations = Rows(readers, caller, "book_locations", "select=id,name&book_id=eq." + id);
  if (!locations) return std::unexpected(locations.error());
  // The rows must reach their final place before the loop below takes their addresses.
  outline.items = std::move(*items);
  outline.characters = NamesOf(*characters, "name");
  outline.locations = NamesOf(*locations, "name");
  // Has to be filled before the loop, which looks in it to learn whether a parent belongs to this
  // book.
  outline.titles = NamesOf(outline.items, "title");
  for (const auto& item : outline.items) {
    const std::string parent = Text(item, "parent_id");
    // An item that names itself as its parent becomes a root, and so does one whose parent was not
    // among the rows read. Without this neither would be reached from any root, and both would be
    // missing from the export.
    if (!parent.empty() && parent != Text(item, "id") && outline.titles.contains(parent)) {
      outline.children[parent].push_back(&item);
    } else {
      outline.roots.push_back(&item);
    }
    auto links = item.find("book_scene_characters");
    // The linked rows come nested in the item by the select above. An item without a list of them
    // gets no cast entry, and a link to a character not read for this book is passed over.
    if (links == item.end() || !links->is_array()) continue;
    for (const auto& link : *links) {
      const std::string name = NameOf(outline.characters, Text(link, "character_id"));
      if (!name.empty()) outline.cast[Text(item, "id")].push_back(name);
    }
  }
  // A missing or null order_index counts as 0, so values 2, null and 1 come out as null, 1, 2. The
  // sort is stable, so items with equal values keep the order of the query, which goes on to
  // created_at and id.
  auto order = [](const json* row) {
    auto it = row->find("order_index");
    return it != row->end() && it->is_number() ? it->get<double>() : 0.0;
  };
  auto by_order = [&](const json* a, const json* b) { return order(a) < order(b); };
  std::stable_sort(outline.roots.begin(), outline.roots.end(), by_order);
  for (auto& [parent, list] : outline.children)
    std::stable_sort(list.begin(), list.end(), by_order);
  return outline;
}

// An item's own text: its summary, then its scene or chapter-plan fields that are filled in.
void AddItemDetails(const Outline& outline, const json& item, std::vector<Block>& body) {
  AddText(body, "", Text(item, "summary"));
  const std::string type = Text(item, "item_type");
  // Status, point of view, location and cast are printed for scenes only. The fields after this
  // block are tried for each type of item and show wherever they are filled in.
  if (type == "scene") {
    AddText(body, "Status", StatusLabel(Text(item, "scene_status")));
    AddText(body, "POV Character", NameOf(outline.characters, Text(item, "pov_character_id")));
    AddText(body, "Location", NameOf(outline.locations, Text(item, "location_id")));
    auto cast = outline.cast.find(Text(item, "id"));
    if (cast != outline.cast.end()) {
      std::string names;
      for (const auto& name : cast->second) names += (names.empty() ? "" : ", ") + name;
      AddText(body, "Characters in Scene", names);
    }
  }
  AddText(body, "Scene Goal", Text(item, "scene_goal"));
  AddText(body, "Conflict / Opposition", Text(item, "scene_conflict"));
  AddText(body, "Outcome", Text(item, "scene_outcome"));
  const std::string from = Text(item, "emotional_shift_from");
  const std::string to = Text(item, "emotional_shift_to");
  // One filled end is enough for the line, and the other shows as a question mark: an empty start
  // and the end "hope" give "?", an arrow and "hope". With both blank there is no line.
  if (!Blank(from) || !Blank(to)) {
    AddText(body, "Emotional Shift",
            (Blank(from) ? "?" : from) + " \xE2\x86\x92 " + (Blank(to) ? "?" : to));
  }
  AddText(body, "Purpose", Text(item, "chapter_purpose"));
  AddText(body, "Key Points", Text(item, "chapter_key_points"));
  AddText(body, "Chapter Outcome", Text(item, "chapter_outcome"));
}

// An item under a heading of `level`, then its subtree one level deeper. `seen` guards against
// a cycle the store would refuse anyway.
void AddNested(const Outline& outline, const json& item, int level, std::vector<Block>& body,
               std::set<const json*>& seen) {
  // The set holds row addresses and is shared by the whole walk, so an item is printed at most
  // once however it is reached.
  if (!seen.insert(&item).second) return;
  body.push_back(Heading(level, Text(item, "title")));
  AddItemDetails(outline, item, body);
  for (const json* child : outline.ChildrenOf(item))
    AddNested(outline, *child, level + 1, body, seen);
}

// The outline as the book's own structure: a part is a part page, a chapter (or an item outside
// any chapter) a chapter with its scenes as headings.
void AddOutlineDivisions(const Outline& outline, const json& item, bool in_part,
                         std::vector<Division>& divisions, std::set<const json*>& seen) {
  if (!seen.insert(&item).second) return;
  Division division;
  division.title = Text(item, "title");
  division.in_part = in_part;
  AddItemDetails(outline, item, division.body);
  if (Text(item, "item_type") == "part") {
    division.kind = DivisionKind::kPart;
    // The part goes in before its children because they append to the same list and must follow
    // it. The division is moved away here, so its body has to be finished by now.
    divisions.push_back(std::move(division));
    for (const json* child : outline.ChildrenOf(item))
      AddOutlineDivisions(outline, *child, true, divisions, seen);
    return;
  }
  division.kind = DivisionKind::kChapter;
  // A chapter is the reverse of a part: what lies below it becomes headings in its own body,
  // starting at level 1, so the division is added only once the subtree is written.
  for (const json* child : outline.ChildrenOf(item))
    AddNested(outline, *child, 1, division.body, seen);
  divisions.push_back(std::move(division));
}

Document TitlePage(const json& book, const char* what) {
  Document document;
  document.title = Text(book, "title");
  // The document's subtitle names the kind of export, "Outline" or "Planner", and not the book's
  // own subtitle.
  document.subtitle = what;
  document.author = Text(book, "author");
  document.identifier = Text(book, "id");
  return document;
}

Division Chapter(std::string title) {
  Division division;
  division.kind = DivisionKind::kChapter;
  division.title = std::move(title);
  return division;
}

// Adds a plain paragraph as a placeholder, so that a division which would be empty says so to the
// reader.
void AddNothing(Division& division, const char* text) {
  Block block;
  block.runs.push_back(Run{.text = text, .style = {}});
  division.body.push_back(std::move(block));
}

// What a row of one planner table shows: its heading column and its labelled fields. A field's
// kind names the table its id points into, if any.
enum class Ref { kNone, kOutline, kLocation, kArc, kArgument };
// One column of a row and the label it prints under. With a ref other than kNone the column holds
// an id, which ReadPlannerDocument replaces by the name of the row it points to.
struct FieldSpec {
  const char* column;
  const char* label;
  Ref ref = Ref::kNone;
};
// Drives both the query and the layout of one table: the heading and field columns make up its
// select, order goes into the query as written, and the fields print in the sequence listed.
struct TableSpec {
  const char* table;
  const char* group;    // heading above the rows; "" when the section holds only this table
  const char* heading;  // the column a row's heading shows; "" for a row without one
  const char* order;
  std::vector<FieldSpec> fields;
};
struct SectionSpec {
  const char* title;
  std::vector<TableSpec> tables;
};

// The planner's chapters in the order they are printed. A table that others refer to must come
// before them, because names are gathered while the tables are read: book_plot_arcs before
// book_arc_beats, and book_arguments before book_claims. Otherwise the references would find no
// name and their lines would vanish. A new column needs only a line here, as long as the table
// really has it, since it goes straight into the query.
const std::vector<SectionSpec>& Sections() {
  static const std::vector<SectionSpec> sections = {
      {"Characters",
       {{"book_characters",
         "",
         "name",
         "created_at.asc",
         {{"role", "Role"},
          {"archetype", "Archetype"},
          {"age", "Age"},
          {"occupation", "Occupation"},
          {"appearance", "Appearance"},
          {"personality", "Personality"},
          {"goals", "Goals"},
          {"motivations", "Motivations"},
          {"flaws", "Flaws"},
          {"backstory", "Backstory"},
          {"relationships", "Relationships"},
          {"internal_conflict", "Internal Conflict"},
          {"external_conflict", "External Conflict"},
          {"stakes_if_fail", "Stakes If They Fail"},
          {"secrets", "Secrets"},
          {"general_notes", "Notes"}}}}},
      {"Plot Arcs",
       {{"book_plot_arcs",
         "Arcs",
         "name",
         "created_at.asc",
         {{"arc_type", "Type"},
          {"description", "Description"},
          {"theme", "Theme"},
          {"central_question", "Central Question"},
          {"stakes", "Stakes"},
          {"planned_resolution", "Planned Resolution"}}},
        {"book_arc_beats",
         "Beats",
         "title",
         "order_index.asc,created_at.asc",
         {{"arc_id", "Arc", Ref::kArc},
          {"description", "Description"},
          {"outline_item_id", "Scene", Ref::kOutline}}},
        {"book_promises",
         "Promises",
         "promise_type",
         "created_at.asc",
         {{"description", "Description"},
          {"status", "Status"},
          {"introduced_outline_id", "Introduced In", Ref::kOutline},
          {"payoff_outline_id", "Paid Off In", Ref::kOutline},
          {"payoff_plan", "Payoff Plan"},
          {"notes", "Notes"}}}}},
      {"World",
       {{"book_locations",
         "Locations",
         "name",
         "created_at.asc",
         {{"location_type", "Type"},
          {"description", "Description"},
          {"atmosphere", "Atmosphere"},
          {"important_details", "Important Details"}}},
        {"book_systems",
         "Systems",
         "name",
         "created_at.asc",
         {{"system_type", "Type"},
          {"core_rules", "Core Rules"},
          {"costs_and_limitations", "Costs and Limitations"},
          {"examples", "Examples"},
          {"related_notes", "Notes"}}},
        {"book_factions",
         "Factions",
         "name",
         "created_at.asc",
         {{"faction_type", "Type"},
          {"purpose", "Purpose"},
          {"description", "Description"},
          {"allies", "Allies"},
          {"rivals", "Rivals"},
          {"base_location_id", "Base", Ref::kLocation}}}}},
      {"Timeline",
       {{"timeline_events",
         "",
         "title",
         "sort_key.asc.nullslast,created_at.asc",
         {{"event_date", "Date"},
          {"description", "Description"},
          {"location_id", "Location", Ref::kLocation},
          {"outline_item_id", "Scene", Ref::kOutline}}}}},
      {"Thesis",
       {{"book_thesis",
         "",
         "",
         "created_at.asc",
         {{"primary_thesis", "Primary Thesis"},
          {"secondary_theses", "Secondary Theses"},
          {"problem_statement", "Problem Statement"},
          {"promise_or_outcome", "Promise or Outcome"},
          {"target_reader", "Target Reader"}}}}},
      {"Arguments",
       {{"book_arguments",
         "",
         "title",
         "sort_order.asc.nullslast,created_at.asc",
         {{"summary", "Summary"}, {"importance", "Importance"}}},
        {"book_claims",
         "Claims",
         "statement",
         "sort_order.asc.nullslast,created_at.asc",
         {{"argument_id", "Argument", Ref::kArgument}, {"supports_thesis", "Supports Thesis"}}}}},
      {"Research Sources",
       {{"book_research_sources",
         "",
         "title",
         "created_at.asc",
         {{"author", "Author"},
          {"source_type", "Type"},
          {"url", "Address"},
          {"tags", "Tags"},
          {"notes", "Notes"}}}}},
      {"Key Concepts",
       {{"book_key_concepts",
         "",
         "term",
         "created_at.asc",
         {{"category", "Category"},
          {"definition", "Definition"},
          {"examples", "Examples"},
          {"related_concepts", "Related Concepts"},
          {"outline_item_id", "Chapter", Ref::kOutline}}}}},
      {"Topics",
       {{"book_topics",
         "",
         "name",
         "created_at.asc",
         {{"topic_type", "Type"}, {"description", "Description"}}}}},
      {"Case Studies",
       {{"book_case_studies",
         "",
         "title",
         "created_at.asc",
         {{"narrative", "Narrative"}, {"key_lesson", "Key Lesson"}, {"notes", "Notes"}}}}},
      {"Milestones",
       {{"book_milestones",
         "",
         "title",
         "target_date.asc.nullslast,created_at.asc",
         {{"target_date", "Target Date"}, {"status", "Status"}, {"description", "Description"}}}}},
      {"Notes",
       {{"book_notes",
         "",
         "title",
         "pinned.desc,created_at.desc",
         {{"category", "Category"},
          {"pinned", "Pinned"},
          {"tags", "Tags"},
          {"outline_item_id", "Linked To", Ref::kOutline},
          {"body", "Note"}}}}},
  };
  return sections;
}

// The id comes first in each select because NamesOf needs it to key the names. For book_topics the
// result is "id,name,topic_type,description"; an empty heading, as for book_thesis, is left out so
// that no stray comma appears.
std::string SelectOf(const TableSpec& spec) {
  std::string select = "id";
  if (*spec.heading) select += std::string(",") + spec.heading;
  for (const auto& field : spec.fields) select += std::string(",") + field.column;
  return select;
}

}  // namespace

// Checks the right to the book before reading its outline, then turns each root into divisions of
// its own, so parts become part pages and chapters stand as chapters.
Result<Document> ReadOutlineDocument(const ExportReaders& readers, const Caller& caller,
                                     std::string_view book_id) {
  auto book = ReadPlannableBook(readers, caller, book_id);
  if (!book) return std::unexpected(book.error());
  const std::string id(book_id);
  auto outline = ReadOutline(readers, caller, id);
  if (!outline) return std::unexpected(outline.error());
  Document document = TitlePage(*book, "Outline");
  // One set serves all roots, so no item is repeated between them.
  std::set<const json*> seen;
  for (const json* root : outline->roots)
    AddOutlineDivisions(*outline, *root, false, document.divisions, seen);
  if (document.divisions.empty()) {
    document.divisions.push_back(Chapter("Outline"));
    AddNothing(document.divisions.back(), "No outline items yet.");
  }
  return document;
}

// Prints an overview chapter, the outline as a single chapter with nested headings, and then the
// tables listed in Sections. The outline is read even before the overview is written, since later
// fields also need its titles and locations.
Result<Document> ReadPlannerDocument(const ExportReaders& readers, const Caller& caller,
                                     std::string_view book_id) {
  auto book = ReadPlannableBook(readers, caller, book_id);
  if (!book) return std::unexpected(book.error());
  const std::string id(book_id);
  auto outline = ReadOutline(readers, caller, id);
  if (!outline) return std::unexpected(outline.error());
  Document document = TitlePage(*book, "Planner");

  Division overview = Chapter("Overview");
  // Only the exact value "non-fiction" reads as such; anything else, a missing type included,
  // shows as Fiction.
  AddText(overview.body, "Type",
          Text(*book, "book_type") == "non-fiction" ? "Non-Fiction" : "Fiction");
  AddText(overview.body, "Status", Text(*book, "status"));
  const std::string target = Text(*book, "target_word_count");
  // A target of 0 is treated like one that was never set and gets no line. The daily goal below
  // follows the same rule.
  if (!target.empty() && target != "0") AddText(overview.body, "Target Word Count", target);
  const std::string daily = Text(*book, "daily_word_goal");
  if (!daily.empty() && daily != "0") AddText(overview.body, "Daily Word Goal", daily);
  AddText(overview.body, "Target Completion Date", Text(*book, "target_completion_date"));
  // This heading is printed even without an overview text, which is why the placeholder follows
  // it.
  overview.body.push_back(Heading(1, "Book Overview / Bible"));
  const std::string text = Text(*book, "book_overview");
  if (Blank(text)) {
    AddNothing(overview, "No book overview yet.");
  } else {
    AddText(overview.body, "", text);
  }
  document.divisions.push_back(std::move(overview));

  Division outline_division = Chapter("Outline");
  std::set<const json*> seen;
  for (const json* root : outline->roots)
    AddNested(*outline, *root, 1, outline_division.body, seen);
  if (outline_division.body.empty()) AddNothing(outline_division, "No outline items yet.");
  document.divisions.push_back(std::move(outline_division));

  // These two start empty and are filled as their own tables come by in the loop. Outline titles
  // and locations are known already from ReadOutline.
  Names arcs;
  Names arguments;
  for (const SectionSpec& section : Sections()) {
    Division division = Chapter(section.title);
    for (const TableSpec& spec : section.tables) {
      auto rows = Rows(readers, caller, spec.table,
                       "select=" + SelectOf(spec) + "&book_id=eq." + id + "&order=" + spec.order);
      if (!rows) return std::unexpected(rows.error());
      const std::string table = spec.table;
      if (table == "book_plot_arcs") arcs = NamesOf(*rows, "name");
      if (table == "book_arguments") arguments = NamesOf(*rows, "title");
      // Skipping comes before the group heading, so a table without rows leaves no heading behind.
      if (rows->empty()) continue;
      // With a group, the group takes heading level 1 and its rows level 2; without one the rows
      // move up to level 1. A character is thus at level 1, and a plot arc at level 2 below
      // "Arcs".
      const int level = *spec.group ? 2 : 1;
      if (*spec.group) division.body.push_back(Heading(1, spec.group));
      for (const auto& row : *rows) {
        if (*spec.heading) division.body.push_back(Heading(level, Text(row, spec.heading)));
        for (const FieldSpec& field : spec.fields) {
          std::string value = Text(row, field.column);
          // Replaces an id by the name it stands for: a beat whose arc_id belongs to the arc
          // "Escape" prints "Arc: Escape". An id that is null or unknown becomes empty text, and
          // AddText then drops the field.
          switch (field.ref) {
            case Ref::kOutline:
              value = NameOf(outline->titles, value);
              break;
            case Ref::kLocation:
              value = NameOf(outline->locations, value);
              break;
            case Ref::kArc:
              value = NameOf(arcs, value);
              break;
            case Ref::kArgument:
              value = NameOf(arguments, value);
              break;
            case Ref::kNone:
              break;
          }
          // Text writes a boolean as Yes or No. Only pinned notes show this field, so that the
          // others do not each carry a "Pinned: No" line.
          if (std::string_view(field.column) == "pinned" && value != "Yes") continue;
          AddText(division.body, field.label, value);
        }
      }
    }
    // Unlike the overview and outline, a section in which no table gave any text is left out
    // entirely.
    if (!division.body.empty()) document.divisions.push_back(std::move(division));
  }
  return document;
}

namespace {

// What sets the two exports apart: the name a client calls, the word used in the file name, and
// the function that builds the document. RegisterExport handles the rest alike for both.
struct Export {
  const char* name;
  const char* what;  // in the file name: "{title} - {what}.{format}"
  Result<Document> (*read)(const ExportReaders&, const Caller&, std::string_view);
};

void RegisterExport(functions::FunctionRegistry& registry, const Export& kind,
                    ExportReaders readers) {
  // The handler holds its own copies of kind and readers, because it runs on later requests, when
  // the arguments of this call are gone.
  registry.Register(
      kind.name, functions::Access::kSignedIn,
      [kind,
       readers = std::move(readers)](const functions::FunctionRequest& request) -> Result<json> {
        const json& body = request.body;
        if (!body.is_object() || !body.contains("bookId") || !body["bookId"].is_string())
          return Fail(errors::functions::kInvalidRequest, "bookId is required");
        // A format that is missing or not a string falls back to docx, but an unknown string is
        // refused below. The comparison is exact, so "PDF" is an error too.
        const std::string format = body.contains("format") && body["format"].is_string()
                                       ? body["format"].get<std::string>()
                                       : "docx";
        if (format != "docx" && format != "pdf")
          return Fail(errors::functions::kInvalidRequest, "format must be \"docx\" or \"pdf\"");
        // The caller's identity comes from the request, not its body, and goes along to each read;
        // the access check happens inside kind.read.
        auto document = kind.read(readers, request.caller, body["bookId"].get<std::string>());
        if (!document) return std::unexpected(document.error());
        Result<std::string> bytes =
            format == "pdf" ? document::WritePdf(*document) : document::WriteDocx(*document);
        if (!bytes) return std::unexpected(bytes.error());
        // The file is binary and a JSON string must be valid text, hence the Base64.
        json answer{{"content", auth::Base64Encode(*bytes)}};
        // Without a title the client's own default name ("outline.docx") is used.
        if (!Blank(document->title)) {
          // For the title "Dawn" and the outline export, the name is made from "Dawn - Outline"
          // and the format.
          answer["filename"] =
              document::ExportFileName(document->title + " - " + kind.what, format);
        }
        return answer;
      });
}

}  // namespace

void RegisterPlannerExports(functions::FunctionRegistry& registry, ExportReaders readers) {
  // The first call gets a copy of the readers and the last one takes the original. Another export
  // must be added before the moving call, or it would get readers already moved from.
  RegisterExport(registry, {"export-outline", "Outline", &ReadOutlineDocument}, readers);
  RegisterExport(registry, {"export-planner-data", "Planner", &ReadPlannerDocument},
                 std::move(readers));
}

}  // namespace calamo::backend::planner
