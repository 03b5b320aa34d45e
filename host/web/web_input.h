// The browser page as the session's input source. The session runs on the
// command thread and asks for lines as it does of a script; each prompt is
// published to the page, and the command thread waits until the page posts
// an answer or the program ends (then end of input: Esc at every prompt).
// As observer of the session it publishes message boxes and dialogs, and at
// every prompt the entities added since the last one; while a command works
// between prompts (TAVALL labelling a whole road), also at every line of
// its transcript, so that the page shows each label as it is written.
//
// One lock guards the drawing and this state. The command thread holds it
// from beginCommandThread to endCommandThread except while it waits for an
// answer; the server's threads take it (lock()) for everything they read or
// change, so no two threads ever use the database at the same time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/input/input_source.h"
#include "host/input/observer.h"
#include "host/web/events.h"

class AcDbDatabase;
class AcDbObjectId;

namespace host::web {

// What the page sends at a prompt: one line (several for a dialog: tile
// values, then the button), in the script's language; or a click.
struct PageAnswer {
  std::vector<std::string> lines;  // UTF-8
  struct Click {
    double x = 0.0, y = 0.0;  // drawing coordinates
    double radius = 0.0;      // the pick box, in drawing units
  };
  std::optional<Click> click;
};

// Why an answer was refused: the HTTP status that says so, and a message.
struct Refusal {
  int status = 0;  // 0: taken
  std::string message;
};

const char* inputKindName(InputKind kind);

class WebInput : public InputSource, public SessionObserver {
 public:
  // `pickRadius` is the session's own, used for typed picks. Neither the
  // database nor the log is owned.
  WebInput(AcDbDatabase& database, EventLog& events, double pickRadius);
  ~WebInput() override;

  // --- The command thread. ---
  void beginCommandThread();
  void endCommandThread();
  std::optional<std::string> nextLine(InputKind kind, const std::string& promptUtf8) override;
  std::string where() const override;
  bool echoes() const override { return true; }
  void messageBox(const std::string& caption, const std::string& text) override;
  void dialogWaiting(const DialogView& dialog) override;
  void dialogClosed(const std::string& name, int status) override;
  // The command thread's transcript is about to publish a line (the
  // TranscriptTee's beforeFlush): the entities the running command has
  // added and closed since the last publication go to the page now. Does
  // nothing unless called on the command thread while it holds the lock
  // (between beginCommandThread and endCommandThread).
  void transcriptFlushing();

  // --- Any other thread. ---
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  // The lock if it is free now; check owns_lock().
  std::unique_lock<std::mutex> tryLock() {
    return std::unique_lock<std::mutex>(mutex_, std::try_to_lock);
  }

  // REQUIRES: lock() held. The prompt waiting now, if any.
  struct Prompt {
    std::uint64_t id = 0;
    InputKind kind = InputKind::kCommand;
    std::string text;
  };
  std::optional<Prompt> waitingPrompt() const;
  // REQUIRES: lock() held. The dialog on screen, if any, as JSON.
  std::optional<std::string> dialogJson() const { return dialogJson_; }
  // REQUIRES: lock() held. Hands the answer to the prompt `promptId`, which
  // must be the one waiting; a refusal changes nothing. A click at an entity
  // prompt where the hit-test finds nothing is refused (409): on the page a
  // click beside everything is a miss, not an answer.
  Refusal answer(std::uint64_t promptId, const PageAnswer& answer);
  // REQUIRES: lock() held. The handle the hit-test took for the click that
  // answer() took last, or empty.
  const std::string& clickPicked() const { return clickPicked_; }
  // REQUIRES: lock() held. What the entity prompts of the running command
  // took, in order, as the "picked" events told it (a page that loads
  // afresh marks them again): a JSON array of those events' data.
  std::string picksJson() const;
  // REQUIRES: lock() held. The dialog shown last in the running command,
  // also once it has closed (its tiles as they were then), if any.
  std::optional<std::string> lastDialogJson() const { return lastDialogJson_; }
  // REQUIRES: lock() held. The program is ending: the waiting prompt and
  // every later one get end of input, so the command ends as Esc ends it.
  void end();
  bool ended() const { return ended_; }
  // REQUIRES: lock() held.
  AcDbDatabase& database() { return database_; }
  // REQUIRES: lock() held. Publishes an "undo" event
  // {"erased":[handles],"restored":[handles],"unsaved":N,"message"} when an
  // undo or redo (the page's buttons, or U and REDO typed) took out or put
  // back entities the page has; `message` says what was done. Also called at
  // every prompt.
  void publishUndoChanges(const std::string& message = std::string());
  // REQUIRES: lock() held. Publishes a "changed" event (planViewJson's
  // form) of the texts a command, an undo or a redo changed in place (the
  // same handle, a new string, point or rotation) since the page was last
  // told; nothing when none changed. Called before every "undo" event, at
  // every prompt and at every transcript line while a command works.
  void publishChangedTexts();
  // Labels added and not saved, for the undo event; unset counts none.
  void setUnsavedCounter(std::function<int()> unsaved) { unsaved_ = std::move(unsaved); }
  // REQUIRES: lock() held. The drawing as the page loads it:
  // {"base": the drawing as loaded, "added": what the session added since}
  // (both in planViewJson's form), and "changed": the texts changed in place
  // as they are now (loaded or added; the page takes them over the others).
  // The loaded part is made once, when the run starts.
  std::string drawingJson() const;

 private:
  // Publishes the entities added since the last publication. With
  // `closedOnly`, only up to the first one still open for write (the
  // command is still setting it up; it goes at a later call) and nothing
  // when no entity is new.
  void publishAddedEntities(bool closedOnly = false);
  // Tells the page what an answer at an entity prompt picks.
  void publishPicked(const Prompt& prompt, const PageAnswer& answer);

  AcDbDatabase& database_;
  EventLog& events_;
  const double pickRadius_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::unique_lock<std::mutex> commandLock_;  // the command thread's hold on mutex_

  std::optional<Prompt> prompt_;
  std::uint64_t lastPromptId_ = 0;
  std::optional<PageAnswer> answer_;
  std::vector<std::string> queuedDialogLines_;
  std::optional<std::string> dialogJson_;
  std::size_t baseEntities_ = 0;
  std::string baseJson_;
  std::size_t entitiesSeen_ = 0;
  std::size_t layersSeen_ = 0;
  std::string clickPicked_;
  std::vector<std::string> picks_;  // the "picked" events' data since the last command prompt
  std::optional<std::string> lastDialogJson_;
  std::uint64_t undoRevision_ = 0;
  std::vector<bool> addedErased_;  // of each entity the page was sent as added
  std::vector<bool>
      loadedErased_;  // of each loaded entity deleted (undo.h's loadedDeleted()), as last sent
  std::map<std::string, int> textChangesSeen_;  // handle -> the text's changes() the page has
  std::function<int()> unsaved_;
  long answersTaken_ = 0;
  bool ended_ = false;
};

// REQUIRES: the database not in use elsewhere (the lock). Every Model
// Space entity whose curve passes within `radius` of (x, y), nearest first;
// at equal distance a curve (line, arc, polyline, circle, ...) before a
// text's box, then the one drawn last (on top) first, as the host's
// hit-test takes them. The page steps through these with Tab. With
// `circleCentres`, circles whose centre is within `radius` come first, as a
// centre snap finds them (the page's pick; a typed point stays the host's),
// and `hostChoice`, when given, gets what the host's hit-test takes there.
std::vector<AcDbObjectId> pickCandidates(AcDbDatabase& database, double x, double y, double radius,
                                         bool circleCentres = false,
                                         AcDbObjectId* hostChoice = nullptr);

// Shortest text that reads back as the same number, as typed coordinates are.
std::string formatCoordinate(double value);

// A dialog as the page builds its form from it:
// {"name","label","root":{"kind","key","label","value","items","default","cancel",
//  "disabled","multiple","limit","children"}} (absent members are empty or false).
std::string dialogViewJson(const DialogView& dialog);

}  // namespace host::web
