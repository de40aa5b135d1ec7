// Who may plan a book: its owner and its co-authors. Editors and viewers never see planning
// material. The planner document's policies and the planner procedures are built on this one
// rule. It is SQL in the subset both engines share, naming the caller as auth.uid(); the
// procedures put their caller's id in its place.
#pragma once

#define CALAMO_PLANNABLE_BOOKS                                                            \
  "SELECT b.id FROM books AS b WHERE b.user_id = auth.uid() UNION ALL SELECT bc.book_id " \
  "FROM book_collaborators AS bc WHERE bc.user_id = auth.uid() AND bc.role = 'co_author'"
