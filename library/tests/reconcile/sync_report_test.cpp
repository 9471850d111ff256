/*
 * Checks what a finished SyncReport tells subscribers: whether it counts as a change, which events
 * go out, in what order and with what numbers. told() takes a report along that path, from
 * shows_change() through report() to announce_changes(), and returns the events received.
 */
#include <tembro_library/reconcile/sync_report.hpp>

#include <gtest/gtest.h>

namespace tembro_library::reconcile {
namespace {

using actor::ChangeSummary;
using actor::LibraryEvent;

// try_recv() does not wait, so this returns what is already queued; the events must have been sent
// before the call.
std::vector<LibraryEvent> drain(base::Receiver<LibraryEvent>& events) {
  std::vector<LibraryEvent> received;
  while (auto event = events.try_recv())
    received.push_back(std::move(*event));
  return received;
}

// What report() then announce_changes() send, as the callers send them.
std::vector<LibraryEvent> told(const SyncReport& outcome) {
  actor::Subscribers subscribers;
  base::Receiver<LibraryEvent> events = subscribers.subscribe();
  if (outcome.shows_change()) {
    report(subscribers, outcome);
    announce_changes(subscribers, outcome);
  }
  return drain(events);
}

SongMove move(std::int64_t id) {
  return SongMove{"/old/" + std::to_string(id), "/new/" + std::to_string(id), id};
}

TEST(SyncReport, OnlyUnchangedFilesTellNothing) {
  SyncReport outcome;
  outcome.unchanged = 40;
  // Files and folders that could not be read stand in the report but do not make it a change.
  outcome.unreadable = {"/m/bad.mp3"};
  outcome.unreadable_dirs = {"/m/locked"};
  EXPECT_FALSE(outcome.shows_change());
  EXPECT_TRUE(told(outcome).empty());
}

TEST(SyncReport, ThreeMissingSongsAreCountedThenAnnounced) {
  SyncReport outcome;
  outcome.marked_missing = {4, 5, 6};
  const std::vector<LibraryEvent> events = told(outcome);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<LibraryEvent::Changed>(events[0].value).summary,
            (ChangeSummary{{4, 5, 6}, 0, 0}));
  EXPECT_EQ(std::get<LibraryEvent::Synced>(events[1].value).summary,
            (ChangeSummary{{4, 5, 6}, 0, 0}));
}

TEST(SyncReport, MovesComeFirstAndCountAsUpdatesOnlyWhenAnnounced) {
  SyncReport outcome;
  outcome.updated = 2;
  outcome.added = 1;
  outcome.moved = {move(1), move(2)};
  outcome.restored = {9};
  outcome.marked_missing = {3};
  outcome.purged = {8};
  const std::vector<LibraryEvent> events = told(outcome);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<LibraryEvent::SongsMoved>(events[0].value).moves, outcome.moved);
  // The removed ids are the marked song 3 and the purged song 8. Updates are 2 updated + 1
  // restored = 3; the Synced summary below adds the 2 moves and arrives at 5.
  EXPECT_EQ(std::get<LibraryEvent::Changed>(events[1].value).summary,
            (ChangeSummary{{3, 8}, 1, 3}));
  EXPECT_EQ(std::get<LibraryEvent::Synced>(events[2].value).summary, (ChangeSummary{{3, 8}, 1, 5}));
}

TEST(SyncReport, AnnounceAloneSendsNothingForAnEmptySummary) {
  actor::Subscribers subscribers;
  base::Receiver<LibraryEvent> events = subscribers.subscribe();
  // Called without the shows_change() check that told() makes, so announce_changes() itself has to
  // hold back an empty summary.
  announce_changes(subscribers, SyncReport{});
  EXPECT_TRUE(drain(events).empty());
}

} // namespace
} // namespace tembro_library::reconcile
