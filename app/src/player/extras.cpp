// What the now-playing views show besides the sound: lyrics, the timeline and its timed
// lines, and for a file outside the library its tags and embedded cover.
#include <tembro/player/player.hpp>

#include <utility>

#include <tembro/player/cover_reads.hpp>
#include <tembro_core/logging/log.hpp>

#include "player/log_target.hpp"

namespace tembro::player {

void Player::reset_track_state(Cx&) {
  release_cover();
  extras_task_.reset(); // cancels it: a late answer for the previous song never shows
  lyrics_text_.reset();
  timeline_text_.reset();
  extras_loaded_ = false;
  timed_lines_.clear();
}

void Player::rebuild_timed_lines() {
  // Before the engine knows the duration, the record's bounds the sections.
  const double duration = engine_duration_ > 0.0 ? engine_duration_
                          : current_song_        ? current_song_->duration
                                                 : 0.0;
  if (timeline_text_) {
    timed_lines_ = tembro_core::timeline::parse(*timeline_text_, duration);
  } else {
    timed_lines_.clear();
  }
}

void Player::load_track_extras(Cx& cx) {
  extras_loaded_ = false;
  if (!current_song_) return;

  if (auto id = current_song_->id.library_id()) {
    if (!library_handle_) return;
    extras_task_ =
        cx.spawn([reply = library_handle_->lyrics(*id)](ui::WeakEntity<Player> self,
                                                        ui::AsyncApp cx) mutable -> ui::Task<void> {
          auto answer = co_await ui::recv(std::move(reply));
          // A failed or closed request leaves the texts as they are, unlogged.
          if (!answer || !*answer) co_return;
          // No row at all: the song has no texts either.
          tembro_library::store::SongTexts texts =
              (*answer)->value_or(tembro_library::store::SongTexts{});
          UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) {
            p.lyrics_text_ = std::move(texts.lyrics);
            p.timeline_text_ = std::move(texts.timeline);
            p.extras_loaded_ = true;
            p.rebuild_timed_lines();
            cx.notify();
          }));
        });
    return;
  }

  extras_task_ = cx.spawn([file = current_song_->file_path](ui::WeakEntity<Player> self,
                                                            ui::AsyncApp cx) -> ui::Task<void> {
    // Made before it is awaited: GCC 12 destroys the temporaries of a co_await twice.
    auto job = cx.background().spawn([file] { return read_external_file(file); });
    auto read = co_await std::move(job);
    if (!read) {
      TEMBRO_LOG_DEBUG(kLogTarget, "external tags: {}", read.error().message());
      co_return;
    }
    UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) {
      if (!p.current_song_) return;
      tembro_core::Song& record = *p.current_song_;
      tembro_library::tags::TagRecord& tags = read->tags;
      record.title = std::move(tags.title);
      record.artist = std::move(tags.artist);
      record.album = std::move(tags.album);
      record.album_artist = std::move(tags.album_artist);
      if (!(record.duration > 0.0)) record.duration = static_cast<double>(tags.duration) / 1000.0;
      p.release_cover();
      p.cover_image_ = std::move(read->cover);
      p.lyrics_text_ = std::move(tags.lyrics);
      p.timeline_text_ = std::move(tags.timeline);
      p.extras_loaded_ = true;
      p.rebuild_timed_lines();
      cx.emit(PlayerEvent(PlayerEvent::CoverChanged{}));
      cx.notify();
    }));
  });
}

void Player::refresh_current(Cx& cx) {
  ++songs_revision_;
  cx.notify();
  if (!play_queue_.current) return;
  if (!library_handle_) {
    load_track_extras(cx);
    return;
  }
  SongRef requested = *play_queue_.current;
  tembro_library::store::SongKey key =
      requested.library_id() ? tembro_library::store::SongKey::id(*requested.library_id())
                             : tembro_library::store::SongKey::path(*requested.external_path());
  cx.spawn([reply = library_handle_->song(std::move(key)), requested = std::move(requested)](
               ui::WeakEntity<Player> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
      auto answer = co_await ui::recv(std::move(reply));
      UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) {
        // The user moved to another song meanwhile: this answer is stale.
        if (!p.play_queue_.current || !(*p.play_queue_.current == requested)) return;
        // No such song, or a failed request: the held record stays.
        if (answer && *answer && **answer) {
          p.current_song_ = std::move(***answer);
          cx.emit(PlayerEvent(PlayerEvent::CoverChanged{}));
        }
        p.load_track_extras(cx);
        cx.notify();
      }));
    }).detach();
}

} // namespace tembro::player
