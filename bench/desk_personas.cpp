// Two personas whose routines have shapes the first two lack: a ledger and a helpdesk worked
// in the browser, weekly bursts, fixed times that straddle a clock hour, long calls left and
// rejoined, a weekly call that sets off work in another application, stretches away with a
// window left in front and a day with no routine at all.
#include <string>

#include "fortnight_plan.h"

namespace korvel::bench::plan {
namespace {

const std::string kOrg = "Harbour Foods Ltd";

Stay ledger(const std::string& page, double s, bool copy = false, bool typing = true) {
  return {&kChrome, page + " | " + kOrg + " | Xero - Google Chrome", s, kOrg, page, typing, copy};
}

Stay helpdesk(const std::string& page, double s, bool copy = false, bool typing = false) {
  return {&kChrome, page + " - Helpdesk - Google Chrome", s, "", "", typing, copy};
}

// A call of `minutes` in one window, left now and then for a glance elsewhere and rejoined.
void call(Day& d, const std::string& title, double minutes, const std::vector<Stay>& asides) {
  double left = minutes * 60;
  const int returns = 1 + d.index(3);
  for (int i = 0; i <= returns; ++i) {
    const double part = i == returns ? left : left * d.uniform(0.2, 0.5);
    d.stay({&kTeams, title, part, "", "meeting"});
    left -= part;
    if (i < returns) {
      Stay aside = asides[static_cast<size_t>(d.index(asides.size()))];
      aside.seconds = d.uniform(15, 60);
      d.stay(aside);
    }
  }
}

}  // namespace

PersonaPlan bookkeeper() {
  PersonaPlan p;
  p.name = "bookkeeper (web ledger)";
  p.faithful = true;
  p.background = {
      {&kOutlook, 16, 8, 240, {{"Inbox", ""}, {"Sent Items", ""}, {"Suppliers", ""}}},
      {&kExcel, 10, 20, 900, {{"Budget 2026.xlsx", "Plan"}, {"Notes.xlsx", "Sheet1"}}},
      {&kChrome,
       10,
       10,
       400,
       {{"News - Google Chrome", ""},
        {"Dashboard | " + kOrg + " | Xero - Google Chrome", ""},
        {"HMRC services - Google Chrome", ""}}},
      {&kTeams, 8, 10, 180, {{"Chat", ""}, {"General | Finance", ""}}},
      {&kWord, 3, 60, 900, {{"Year-end notes.docx", ""}}},
      {&kAcrobat, 4, 20, 300, {{"Contract.pdf - Adobe Acrobat", ""}}},
      {&kExplorer, 3, 4, 40, {{"Downloads", ""}, {"Receipts", ""}}},
      {&kCalc, 2, 5, 40, {{"Calculator", ""}}},
  };
  p.routines.push_back({{"supplier bills from mail keyed into the web ledger",
                         {"Microsoft Outlook", "Google Chrome", "Xero"},
                         {{"Microsoft Outlook", "Google Chrome"}, {"Microsoft Outlook", "Xero"}}},
                        12,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay(outlook("Bills to pay", d.uniform(20, 50), true));
                          d.stay(ledger("New Bill", d.uniform(70, 150)));
                          if (d.chance(0.5))
                            d.stay(ledger("Bills", d.uniform(8, 20), false, false));
                        }});
  Routine cash{
      {"13:50 cash position from the bank site into Excel, mailed",
       {"Google Chrome", "Microsoft Excel", "Microsoft Outlook"},
       {{"Cash position.xlsx"}, {"Google Chrome", "Microsoft Excel", "Microsoft Outlook"}}},
      1,
      13,
      -1,
      [](Day& d) {
        for (int i = 0; i < 3; ++i) {
          d.stay({&kChrome, "Online banking - Accounts - Google Chrome", d.uniform(40, 90), "", "",
                  false, true});
          d.stay(excel("Cash position.xlsx", "Today", d.uniform(60, 120), false, true));
        }
        d.stay(outlook("Drafts", d.uniform(40, 80), false, true));
      }};
  cash.minute = 50;
  p.routines.push_back(cash);
  p.routines.push_back({{"Friday payroll: timesheet hours keyed into the web ledger",
                         {"Microsoft Excel", "Google Chrome", "Xero"},
                         {{"Timesheets.xlsx"}, {"Microsoft Excel", "Xero"}}},
                        1,
                        10,
                        4,
                        [](Day& d) {
                          for (int i = 0; i < 10; ++i) {
                            d.stay(excel("Timesheets.xlsx", "Week", d.uniform(40, 90), true));
                            d.stay(ledger("Timesheets", d.uniform(80, 160)));
                          }
                        }});
  p.routines.push_back({{"sales invoices raised in the web ledger from the orders sheet",
                         {"Microsoft Excel", "Google Chrome", "Xero"},
                         {{"Orders to invoice.xlsx"}, {"Microsoft Excel", "Google Chrome"}}},
                        7,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay(excel("Orders to invoice.xlsx", "Open", d.uniform(15, 40), true));
                          d.stay(ledger("New Invoice", d.uniform(60, 120)));
                        }});
  p.routines.push_back(
      {{"expense receipts from PDFs entered in the web ledger",
        {"Adobe Acrobat", "Google Chrome", "Xero"},
        {{"Adobe Acrobat", "Google Chrome"}, {"Adobe Acrobat", "Xero"}}},
       5,
       -1,
       -1,
       [](Day& d) {
         d.stay({&kAcrobat, "Receipt.pdf - Adobe Acrobat", d.uniform(15, 30), "", "", false, true});
         d.stay(ledger("Expense claims", d.uniform(50, 100)));
       }});
  p.meeting = [](Day& d) {
    call(d, "Finance catch-up Meeting | Microsoft Teams", d.uniform(25, 50),
         {outlook("Inbox", 0), {&kTeams, "Chat | Microsoft Teams", 0, "", ""}});
  };
  p.quiet_day = 7;
  p.away = {{1, 0, 10.0, 1}, {4, 1, 13.0, 1}, {6, -1, 15.0}, {8, 3, 11.0, 1}};
  return p;
}

PersonaPlan service_desk_lead() {
  PersonaPlan p;
  p.name = "service desk lead";
  p.faithful = true;
  p.background = {
      {&kOutlook, 16, 8, 240, {{"Inbox", ""}, {"Sent Items", ""}}},
      {&kChrome,
       12,
       10,
       400,
       {{"Dashboard - Helpdesk - Google Chrome", ""},
        {"Status page - Google Chrome", ""},
        {"Search - Google Chrome", ""}}},
      {&kTeams, 12, 10, 200, {{"Chat", ""}, {"Service desk | IT", ""}}},
      {&kExcel, 6, 20, 600, {{"Assets.xlsx", "Laptops"}}},
      {&kRemoteDesktop, 4, 30, 600, {{"SRV-FILE01 - Remote Desktop Connection", ""}}},
      {&kWord, 3, 60, 900, {{"Runbook.docx", ""}}},
      {&kExplorer, 3, 4, 40, {{"Downloads", ""}}},
      {&kCalc, 1, 5, 40, {{"Calculator", ""}}},
  };
  p.routines.push_back(
      {{"tickets worked in the browser helpdesk", {"Google Chrome"}, {{"Google Chrome"}}},
       22,
       -1,
       -1,
       [](Day& d) {
         d.stay(helpdesk("Queue: Open tickets", d.uniform(8, 25)));
         d.stay(helpdesk("Ticket " + std::to_string(48000 + d.index(2000)), d.uniform(60, 180),
                         false, true));
       }});
  p.routines.push_back({{"Thursday service review call, then the rota updated in Excel",
                         {"Microsoft Excel", "Microsoft Outlook", "Zoom"},
                         {{"Rota.xlsx"}, {"Zoom"}}},
                        1,
                        14,
                        3,
                        [](Day& d) {
                          // The call sets the work off; it is not the work.
                          const auto rota = d.working();
                          d.working_on(std::nullopt);
                          const std::int64_t start = d.now();
                          const double minutes = d.uniform(35, 50);
                          double left = minutes * 60;
                          for (int i = 0; i < 3; ++i) {
                            const double part = i == 2 ? left : left * d.uniform(0.3, 0.5);
                            d.stay({&kZoom, "Zoom Meeting", part, "", ""});
                            left -= part;
                            if (i < 2) d.stay(outlook("Inbox", d.uniform(20, 60)));
                          }
                          d.zoom_call(start, d.now());
                          d.working_on(rota);
                          for (int i = 0; i < 7; ++i) {
                            d.stay(outlook("Rota requests", d.uniform(20, 40), true));
                            d.stay(excel("Rota.xlsx", "Week", d.uniform(90, 170), false, true));
                          }
                        }});
  Routine sla{{"08:55 SLA breach report from the helpdesk into Excel, mailed",
               {"Google Chrome", "Microsoft Excel", "Microsoft Outlook"},
               {{"SLA daily.xlsx"}, {"Google Chrome", "Microsoft Excel", "Microsoft Outlook"}}},
              1,
              8,
              -1,
              [](Day& d) {
                for (int i = 0; i < 3; ++i) {
                  d.stay(helpdesk("Reports: SLA breaches", d.uniform(40, 90), true));
                  d.stay(excel("SLA daily.xlsx", "Today", d.uniform(60, 150), false, true));
                }
                d.stay(outlook("Drafts", d.uniform(40, 90), false, true));
              }};
  sla.minute = 55;
  p.routines.push_back(sla);
  p.routines.push_back({{"escalation mails logged as helpdesk tickets",
                         {"Microsoft Outlook", "Google Chrome"},
                         {{"Microsoft Outlook", "Google Chrome"}}},
                        8,
                        -1,
                        -1,
                        [](Day& d) {
                          d.stay(outlook("Escalations", d.uniform(20, 50), true));
                          d.stay(helpdesk("New ticket", d.uniform(50, 110), false, true));
                        }});
  p.routines.push_back({{"Monday licence count from the admin portal into Excel",
                         {"Microsoft Edge", "Microsoft Excel"},
                         {{"Licences.xlsx"}, {"Microsoft Edge", "Microsoft Excel"}}},
                        1,
                        11,
                        0,
                        [](Day& d) {
                          for (int i = 0; i < 8; ++i) {
                            d.stay({&kEdge, "Licences - Admin Centre - Microsoft Edge",
                                    d.uniform(40, 90), "", "", false, true});
                            d.stay(
                                excel("Licences.xlsx", "Count", d.uniform(50, 100), false, true));
                          }
                        }});
  // Tuesdays and Wednesdays are taken up by calls.
  p.meetings_on = [](Day& d, int weekday) {
    return weekday == 1 || weekday == 2 ? 3 + d.index(2) : 1;
  };
  p.meeting = [](Day& d) {
    call(d, "Major incident call | Microsoft Teams", d.uniform(30, 80),
         {outlook("Inbox", 0),
          helpdesk("Queue: Open tickets", 0),
          {&kTeams, "Chat | Microsoft Teams", 0, "", ""}});
  };
  p.quiet_day = 2;
  p.away = {{0, 0, 9.5, 1}, {3, -1, 10.5}, {6, 3, 14.0, 1}, {8, 0, 15.0, 1}};
  return p;
}

}  // namespace korvel::bench::plan
