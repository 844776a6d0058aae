#include "deepdive/teams_deep_dive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"
#include "deepdive/event_writer.h"
#include "module_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "store/db.h"

namespace korvel::deepdive::teams {
namespace {

constexpr const char* kOther = "Inbox - Outlook";

struct Teams : testing::ModuleFixture {
  std::vector<std::string> script;  // the foreground title at each poll
  size_t poll = 0;

  Teams& then(const std::string& title, int polls = 1) {
    for (int i = 0; i < polls; ++i) script.push_back(title);
    return *this;
  }

  // Plays the script, one title per 0.5 s poll, and sets the stop flag during the sleep after
  // the last one.
  void play(bool standalone = false) {
    desktop.set_focus(script.at(0), "ms-teams.exe");
    clock.on_sleep([this](double) {
      ++poll;
      if (poll < script.size()) {
        desktop.set_focus(script[poll], "ms-teams.exe");
      } else {
        stop.set();
      }
    });
    if (standalone) {
      EXPECT_EQ(module_entry().run(ctx, stop), StandaloneEnd::kInterrupted);
    } else {
      EXPECT_EQ(module_entry().run_threaded(ctx, stop).reason(), "");
    }
  }

  // "event_type|channel_name|detail" per row, NULL for SQL NULL.
  std::vector<std::string> rows(bool with_time = false) {
    std::vector<std::string> out;
    for (const auto& row : store::query(
             ctx.db_path,
             "SELECT timestamp, event_type, channel_name, detail FROM teams_events ORDER BY id")) {
      std::string text;
      for (size_t i = with_time ? 0 : 1; i < row.size(); ++i) {
        if (!text.empty()) text += "|";
        text += std::holds_alternative<std::monostate>(row[i]) ? "NULL" : store::value_text(row[i]);
      }
      out.push_back(text);
    }
    return out;
  }
};

TEST(TeamsTitle, RecognitionAndParseOfEveryTitleForm) {
  struct Case {
    std::string title;
    bool teams;
    std::optional<std::string> channel;
    bool meeting;
    bool share;
  } cases[] = {
      {"General | Marketing | Microsoft Teams", true, "Marketing / General", false, false},
      {"Chat | Microsoft Teams", true, "Chat", false, false},
      {"CHAT | Microsoft Teams", true, "Chat", false, false},
      {"calendar | Microsoft Teams", true, "Calendar", false, false},
      {"Communities | Microsoft Teams", true, "Communities", false, false},
      // A view first: whatever follows it (a chat partner) is dropped.
      {"Chat | Jane Doe | Microsoft Teams", true, "Chat", false, false},
      {"Activity | Q3 budget review with finance and legal | Microsoft Teams", true, "Activity",
       false, false},
      // «calls» and «recall» are not the word «call».
      {"Calls | Microsoft Teams", true, "Calls", false, false},
      {"Recall | Microsoft Teams", true, "Recall", false, false},
      {"Précall | Microsoft Teams", true, "Précall", false, false},
      {"Call in progress | Microsoft Teams", true, std::nullopt, true, false},
      {"Conference call-back | Microsoft Teams", true, std::nullopt, true, false},
      {"«call» | Microsoft Teams", true, std::nullopt, true, false},
      {"Weekly sync Meeting | Microsoft Teams", true, std::nullopt, true, false},
      {"Team huddle | Microsoft Teams", true, std::nullopt, true, false},
      {"Town hall Live Event | Microsoft Teams", true, std::nullopt, true, false},
      // The meeting words are looked for before the split.
      {"Meetings | Sales | Microsoft Teams", true, std::nullopt, true, false},
      {"You are sharing | Microsoft Teams", true, std::nullopt, true, true},
      {"Anna Berg is sharing | Microsoft Teams", true, std::nullopt, true, true},
      {"Microsoft Teams", true, std::nullopt, false, false},
      {"MICROSOFT TEAMS", false, std::nullopt, false, false},
      {"  Teams  ", true, "Teams", false, false},
      {"| Microsoft Teams", true, std::nullopt, false, false},
      {"— Microsoft Teams", true, std::nullopt, false, false},
      {"- Microsoft Teams", true, std::nullopt, false, false},
      {" | Microsoft Teams", true, std::nullopt, false, false},
      {"Planning — Microsoft Teams", true, "Planning", false, false},
      {"Planning - Microsoft Teams", true, "Planning", false, false},
      // Only the first suffix that applies is removed.
      {"Design | Product - Microsoft Teams", true, "Product / Design", false, false},
      {"Q3 budget review with finance | Microsoft Teams", true, std::nullopt, false, false},
      {"Budget | Finance team planning for next year | Microsoft Teams", true, std::nullopt, false,
       false},
      {"Finance team planning for next year | Budget | Microsoft Teams", true, std::nullopt, false,
       false},
      {" | Marketing | Microsoft Teams", true, std::nullopt, false, false},
      // 40 characters (41 bytes) and 4 words are kept; 41 characters are refused.
      {"Régional Operations Excellence Programme | Microsoft Teams", true,
       "Régional Operations Excellence Programme", false, false},
      {"Régional Operations Excellence Programmes | Microsoft Teams", true, std::nullopt, false,
       false},
      {"Notes on the Microsoft Teams rollout.docx - Word", true, std::nullopt, false, false},
      {"Budget.xlsx - Excel", false, "Budget.xlsx - Excel", false, false},
      {"", false, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_teams_title(c.title), c.teams) << c.title;
    EXPECT_EQ(parse_teams_title(c.title), (TeamsState{c.channel, c.meeting, c.share})) << c.title;
  }
}

TEST(TeamsTitle, SubjectHeuristicAndTheWordCall) {
  EXPECT_TRUE(looks_like_meeting_subject(""));
  EXPECT_FALSE(looks_like_meeting_subject("one two three four"));
  EXPECT_TRUE(looks_like_meeting_subject("one two three four five"));
  EXPECT_TRUE(looks_like_meeting_subject("one\ttwo  three\u00a0four five"));
  EXPECT_FALSE(looks_like_meeting_subject(std::string(40, 'x')));
  EXPECT_TRUE(looks_like_meeting_subject(std::string(41, 'x')));

  for (auto text : {"call", "a call", "call me", "(call)", "call.", "video-call"}) {
    EXPECT_TRUE(contains_word_call(text)) << text;
  }
  for (auto text : {"calls", "recall", "callback", "call_x", "call2", "écall", "caller id"}) {
    EXPECT_FALSE(contains_word_call(text)) << text;
  }
  EXPECT_TRUE(contains_word_call("recall then call"));
}

TEST(TeamsCapture, ChannelDwellSwitchAndSummaryRows) {
  Teams t;
  // A for exactly 3.0 s (written), B for 2.5 s (not written), then another program.
  t.then("General | Marketing | Microsoft Teams", 6)
      .then("Chat | Microsoft Teams", 5)
      .then(kOther, 2)
      .play();
  EXPECT_EQ(
      t.rows(true),
      (std::vector<std::string>{
          "2024-03-04T09:00:00|session_start|NULL|NULL",
          "2024-03-04T09:00:03|channel_dwell|Marketing / General|{\"dwell_seconds\": 3.0, "
          "\"visit_number\": 1}",
          "2024-03-04T09:00:03|channel_switch|Chat|{\"from_channel\": \"Marketing / General\", "
          "\"to_channel\": \"Chat\"}",
          "2024-03-04T09:00:05.500000|session_summary|NULL|{\"duration_seconds\": 5.5, "
          "\"channels_visited_count\": 2}"}));
  EXPECT_EQ(t.lines, (std::vector<std::string>{
                         "Teams deep-dive table ready.",
                         "[09:00:00] TEAMS | session_start",
                         "[09:00:03] TEAMS | channel_dwell | channel=Marketing / General",
                         "[09:00:03] TEAMS | channel_switch | channel=Chat",
                         "[09:00:05] TEAMS | session_summary",
                     }));
}

TEST(TeamsCapture, ARefusedTitleEndsTheDwellWithoutSwitchRowsAndVisitsOutliveSessions) {
  Teams t;
  t.then("Planning - Microsoft Teams", 6)
      .then("Q3 budget review with finance | Microsoft Teams", 2)
      .then("Chat | Microsoft Teams", 8)
      .then(kOther)
      .then("Planning - Microsoft Teams", 8)
      .play();  // stopped while in front
  EXPECT_EQ(t.rows(), (std::vector<std::string>{
                          "session_start|NULL|NULL",
                          "channel_dwell|Planning|{\"dwell_seconds\": 3.0, \"visit_number\": 1}",
                          "channel_dwell|Chat|{\"dwell_seconds\": 4.0, \"visit_number\": 1, "
                          "\"session_end\": true}",
                          "session_summary|NULL|{\"duration_seconds\": 8.0, "
                          "\"channels_visited_count\": 2}",
                          "session_start|NULL|NULL",
                          "channel_dwell|Planning|{\"dwell_seconds\": 4.0, \"visit_number\": 2, "
                          "\"session_end\": true}",
                          "session_summary|NULL|{\"duration_seconds\": 4.0, "
                          "\"channels_visited_count\": 1}",
                      }));
}

TEST(TeamsCapture, AChannelDwellRunsThroughAMeeting) {
  Teams t;
  t.then("General | Marketing | Microsoft Teams", 20)   // 10 s
      .then("Call in progress | Microsoft Teams", 120)  // 60 s
      .then("General | Marketing | Microsoft Teams", 10)
      .then("General | Sales | Microsoft Teams", 8)
      .play();  // stopped 4.0 s into the last channel
  EXPECT_EQ(
      t.rows(true),
      (std::vector<std::string>{
          "2024-03-04T09:00:00|session_start|NULL|NULL",
          "2024-03-04T09:00:10|meeting_enter|NULL|{\"meeting_number\": 1}",
          // Back in the same channel: no channel row, only the meeting's end.
          "2024-03-04T09:01:10|meeting_exit|NULL|{\"duration_seconds\": 60.0, "
          "\"meeting_number\": 1}",
          "2024-03-04T09:01:15|channel_dwell|Marketing / General|{\"dwell_seconds\": 75.0, "
          "\"visit_number\": 1}",
          "2024-03-04T09:01:15|channel_switch|Sales / General|{\"from_channel\": \"Marketing / "
          "General\", \"to_channel\": \"Sales / General\"}",
          "2024-03-04T09:01:19|channel_dwell|Sales / General|{\"dwell_seconds\": 4.0, "
          "\"visit_number\": 1, \"session_end\": true}",
          "2024-03-04T09:01:19|session_summary|NULL|{\"duration_seconds\": 79.0, "
          "\"channels_visited_count\": 2}"}));
}

TEST(TeamsCapture, LeavingWhileSharingClosesInOrder) {
  Teams t;
  t.then("Chat | Microsoft Teams", 8)
      .then("You are sharing | Microsoft Teams", 4)
      // The meeting window without the share words ends the share, not the meeting.
      .then("Weekly sync Meeting | Microsoft Teams", 2)
      .then("You are sharing | Microsoft Teams", 6)
      .then(kOther, 2)
      .play();
  EXPECT_EQ(t.rows(), (std::vector<std::string>{
                          "session_start|NULL|NULL",
                          "meeting_enter|NULL|{\"meeting_number\": 1}",
                          "screen_share_start|NULL|NULL",
                          "screen_share_stop|NULL|{\"duration_seconds\": 2.0}",
                          "screen_share_start|NULL|NULL",
                          "screen_share_stop|NULL|{\"duration_seconds\": 3.0}",
                          "meeting_exit|NULL|{\"duration_seconds\": 6.0, \"meeting_number\": 1}",
                          "channel_dwell|Chat|{\"dwell_seconds\": 10.0, \"visit_number\": 1, "
                          "\"session_end\": true}",
                          "session_summary|NULL|{\"duration_seconds\": 10.0, "
                          "\"channels_visited_count\": 1}",
                      }));
}

TEST(TeamsCapture, BareTitlesOpenASessionOnly) {
  for (const char* title : {"Microsoft Teams", "| Microsoft Teams"}) {
    Teams t;
    t.then(kOther).then(title).then(kOther, 3).play();
    EXPECT_EQ(t.rows(),
              (std::vector<std::string>{"session_start|NULL|NULL",
                                        "session_summary|NULL|{\"duration_seconds\": 0.5, "
                                        "\"channels_visited_count\": 0}"}))
        << title;
  }
  Teams t;
  t.then(kOther, 3).play();
  EXPECT_EQ(t.rows(), std::vector<std::string>{});
}

TEST(TeamsTrackers, MeetingExitNeedsFiveSeconds) {
  struct Case {
    double duration;
    bool exit_row;
  } cases[] = {{4.9, false}, {5.0, true}};
  for (const auto& c : cases) {
    Teams t;
    init_teams_table(t.ctx);
    MeetingTracker meetings(t.ctx);
    meetings.exit_meeting();  // not in a meeting: nothing
    meetings.enter_meeting();
    t.clock.advance(c.duration);
    meetings.enter_meeting();  // already in one: nothing
    meetings.exit_meeting();
    meetings.exit_meeting();
    t.clock.advance(1.0);
    meetings.enter_meeting();
    std::vector<std::string> want{"meeting_enter|NULL|{\"meeting_number\": 1}"};
    if (c.exit_row) {
      want.push_back("meeting_exit|NULL|{\"duration_seconds\": 5.0, \"meeting_number\": 1}");
    }
    // A short meeting still counts in the numbering.
    want.push_back("meeting_enter|NULL|{\"meeting_number\": 2}");
    EXPECT_EQ(t.rows(), want) << c.duration;
  }
}

TEST(TeamsTrackers, ChannelDwellThresholdAndTheFlush) {
  struct Case {
    double dwell;
    bool written;
  } cases[] = {{2.9, false}, {3.0, true}};
  for (const auto& c : cases) {
    Teams t;
    init_teams_table(t.ctx);
    ChannelTracker channels(t.ctx);
    channels.update(std::string("Chat"));
    t.clock.advance(c.dwell);
    channels.update(std::string("Chat"));  // unchanged: nothing, the dwell keeps running
    channels.teams_closed();
    channels.teams_closed();  // nothing open any more
    std::vector<std::string> want;
    if (c.written) {
      want.push_back(
          "channel_dwell|Chat|{\"dwell_seconds\": 3.0, \"visit_number\": 1, \"session_end\": "
          "true}");
    }
    EXPECT_EQ(t.rows(), want) << c.dwell;
  }
}

TEST(TeamsCapture, StandaloneBannerStopLineAndClosingRows) {
  Teams t;
  t.then("Chat | Microsoft Teams", 8).play(/*standalone=*/true);
  EXPECT_EQ(t.lines, (std::vector<std::string>{
                         "",
                         "Korvel Teams Deep-Dive starting...",
                         "Monitoring Teams activity — no content captured.",
                         "Meeting subjects, participant names, and chat content are never "
                         "recorded.",
                         "Press Ctrl+C to stop.",
                         "",
                         "Teams deep-dive table ready.",
                         "[09:00:00] TEAMS | session_start",
                         "",
                         "Teams deep-dive stopped by user.",
                         "[09:00:04] TEAMS | channel_dwell | channel=Chat",
                         "[09:00:04] TEAMS | session_summary",
                     }));
  EXPECT_EQ(module_entry().name, "teams_deep_dive");
}

TEST(TeamsCapture, ALostRowIsOnlyTheErrorLine) {
  Teams t;
  init_teams_table(t.ctx);
  store::execute(t.ctx.db_path, "DROP TABLE teams_events");
  TeamsSessionTracker session(t.ctx);
  session.enter_teams();
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[1].rfind("ERROR logging teams event: ", 0), 0u) << t.lines[1];
}

}  // namespace
}  // namespace korvel::deepdive::teams
