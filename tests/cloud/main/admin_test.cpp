#include "services/cloud/main/admin.h"
#include "services/cloud/main/os_user.h"

#include "cloud_fixture.h"
#include "main/admin_run.h"
#include "services/cloud/api/push.h"
#include "services/cloud/api/rest/insert.h"
#include "services/cloud/api/rest/select.h"
#include "services/cloud/api/update.h"
#include "services/cloud/storage/retention.h"

namespace korvel::cloud::testing {
namespace {

class AdminTest : public CloudFixture {
 protected:
  using Result = AdminResult;
  Result admin(const std::vector<std::string>& args, const std::string& input = "") {
    return run_admin(db, clock, args, input);
  }
};

// The text after `label` on its line of add-client's output.
std::string printed(const std::string& out, const std::string& label) {
  const auto at = out.find(label);
  if (at == std::string::npos) return "";
  const auto start = out.find_first_not_of(' ', at + label.size());
  return out.substr(start, out.find('\n', start) - start);
}

TEST_P(AdminTest, AddClientPrintsItsKeysOnceAndKeepsOnlyTheirHashes) {
  const Result r = admin({"add-client", "acme", "--email", "it@acme.test"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string publishable = printed(r.out, "Publishable key:");
  const std::string secret = printed(r.out, "Enrolment secret:");
  EXPECT_GE(publishable.size(), 64u);
  EXPECT_GE(secret.size(), 64u);
  // Stored as hashes only, and never shown again.
  const auto row = db.query("SELECT publishable_hash, enrolment_hash FROM client_credentials");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(store::value_text(row[0][0]), secret_hash(publishable));
  EXPECT_EQ(store::value_text(row[0][1]), secret_hash(secret));
  const Result again = admin({"add-client", "acme", "--name", "Acme"});
  EXPECT_EQ(again.out.find("Publishable key"), std::string::npos);
  EXPECT_EQ(admin({"show", "acme"}).out.find(publishable), std::string::npos);
  EXPECT_EQ(client_of_publishable_key(db, secret_hash(publishable)), "acme");

  // The secret enrols a machine; after rotation the old secret enrols none.
  const auto enrol = [&](const std::string& machine, const std::string& with) {
    return enroll(service, R"({"client_key": "acme", "machine_id": ")" + machine +
                               R"(", "enrolment_secret": ")" + with + R"("})");
  };
  const Reply first = enrol("PC-1", secret);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string m1 = body_json(first.body)["machine_key"].get<std::string>();
  EXPECT_GE(m1.size(), 43u);
  EXPECT_EQ(machine_state(db, "acme", "PC-1"), MachineState::admitted);
  const Result rotated = admin({"rotate-secret", "acme"});
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  const std::string fresh = printed(rotated.out, "Enrolment secret:");
  EXPECT_NE(fresh, secret);
  log_text.str("");
  const Reply replayed = enrol("PC-2", secret);
  EXPECT_EQ(replayed.status, 403);
  EXPECT_EQ(body_json(replayed.body)["error"], "auth_failed");
  EXPECT_EQ(machine_state(db, "acme", "PC-2"), MachineState::unknown);
  EXPECT_EQ(log_text.str().find(secret), std::string::npos);
  EXPECT_EQ(enrol("PC-2", fresh).status, 200);
  // Machines enrolled before keep their keys.
  EXPECT_EQ(machine_of_key(db, secret_hash(m1))->machine_id, "PC-1");
  EXPECT_EQ(admin({"rotate-secret", "initech"}).status, 1);

  // revoke deletes the key; the audit trail names each change, its actor and its client.
  EXPECT_EQ(admin({"revoke", "acme", "PC-1"}).status, 0);
  EXPECT_FALSE(machine_of_key(db, secret_hash(m1)));
  EXPECT_EQ(enrol("PC-1", fresh).status, 403);  // revoked: enrolment does not re-admit it
  std::vector<std::string> events;
  for (const auto& e : db.query("SELECT actor, action, client_key, detail FROM audit_log WHERE "
                                "action NOT LIKE 'admin_command%' ORDER BY id")) {
    events.push_back(store::value_text(e[0]) + " | " + store::value_text(e[1]) + " | " +
                     store::value_text(e[2]) + " | " + store::value_text(e[3]));
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "admin | keys_issued | acme | publishable key and enrolment secret issued",
                "machine PC-1 | enrolment | acme | machine PC-1 enrolled; machine key issued",
                "admin | secret_rotation | acme | enrolment secret replaced",
                "machine PC-2 | enrolment | acme | machine PC-2 enrolled; machine key issued",
                "admin | revocation | acme | machine PC-1 revoked; its machine key deleted"}));
  EXPECT_TRUE(db.query("SELECT 1 FROM credential_events").empty());
  // The audit command lists them; no secret or key is in the trail.
  const std::string trail = admin({"audit", "--client", "acme"}).out;
  for (const char* action : {"keys_issued", "enrolment", "secret_rotation", "revocation"}) {
    EXPECT_NE(trail.find(std::string("  ") + action + "  "), std::string::npos) << action;
  }
  for (const auto& secret_text : {secret, fresh, publishable, m1}) {
    EXPECT_EQ(trail.find(secret_text), std::string::npos);
  }
}

TEST_P(AdminTest, ChangesKeptInTheOldEventTableMoveIntoTheAuditTrailOnceOnOpen) {
  // As a server of the previous release left them.
  const struct {
    const char* client_key;
    const char* machine_id;
    const char* event;
    const char* at;
    const char* expected;  // actor | action | detail
  } old_rows[] = {
      {"acme", "", "keys issued", "2026-01-05T09:00:00+00:00",
       "admin | keys_issued | publishable key and enrolment secret issued"},
      {"acme", "M1", "admitted", "2026-01-05T09:00:01+00:00",
       "admin | admission | machine M1 admitted"},
      {"acme", "M1", "enrolled", "2026-01-05T09:10:00+00:00",
       "machine M1 | enrolment | machine M1 enrolled; machine key issued"},
      {"acme", "", "enrolment secret rotated", "2026-01-06T08:00:00+00:00",
       "admin | secret_rotation | enrolment secret replaced"},
      {"acme", "", "unenrolled machines accepted", "2026-01-06T08:01:00+00:00",
       "admin | unenrolled_machines | machines without a machine key accepted"},
      {"acme", "", "unenrolled machines refused", "2026-01-06T08:02:00+00:00",
       "admin | unenrolled_machines | machines without a machine key refused"},
      {"acme", "M1", "lapsed", "2026-01-07T08:00:00+00:00", "admin | lapse | machine M1 lapsed"},
      {"acme", "M1", "revoked", "2026-01-08T08:00:00+00:00",
       "admin | revocation | machine M1 revoked; its machine key deleted"},
      {"acme", "M1", "renamed", "2026-01-09T08:00:00+00:00",
       "admin | credential_change | machine M1: renamed"},
  };
  db.write([&](DbSession& s) {
    for (const auto& r : old_rows) {
      s.run("INSERT INTO credential_events (client_key, machine_id, event, at) VALUES (?, ?, ?, ?)",
            {std::string(r.client_key), std::string(r.machine_id), std::string(r.event),
             std::string(r.at)});
    }
  });
  // Opened twice, as a server and an admin command do: moved once, times and clients kept.
  create_cloud_schema(db);
  create_cloud_schema(db);
  const auto moved =
      db.query("SELECT at, actor, action, client_key, detail FROM audit_log ORDER BY id");
  ASSERT_EQ(moved.size(), std::size(old_rows));
  for (std::size_t i = 0; i < moved.size(); ++i) {
    SCOPED_TRACE(old_rows[i].event);
    EXPECT_EQ(store::value_text(moved[i][0]), old_rows[i].at);
    EXPECT_EQ(store::value_text(moved[i][3]), old_rows[i].client_key);
    EXPECT_EQ(store::value_text(moved[i][1]) + " | " + store::value_text(moved[i][2]) + " | " +
                  store::value_text(moved[i][4]),
              old_rows[i].expected);
  }
  EXPECT_TRUE(db.query("SELECT 1 FROM credential_events").empty());
  EXPECT_NE(admin({"audit", "--action", "revocation"}).out.find("2026-01-08T08:00:00+00:00"),
            std::string::npos);
}

TEST_P(AdminTest, AcceptingUnenrolledMachinesIsASwitchPerClient) {
  admin({"add-client", "acme", "OLD-PC"});
  const std::string body =
      R"({"client_key": "acme", "machine_id": "OLD-PC", "kind": "patterns", "rows": []})";
  EXPECT_EQ(sync_push(service, body, "").status, 403);
  const Result on = admin({"accept-unenrolled", "acme", "on"});
  EXPECT_EQ(on.status, 0);
  EXPECT_NE(on.out.find("⚠"), std::string::npos);
  EXPECT_EQ(sync_push(service, body, "").status, 200);
  EXPECT_EQ(admin({"accept-unenrolled", "acme", "off"}).status, 0);
  EXPECT_EQ(sync_push(service, body, "").status, 403);
  EXPECT_EQ(admin({"accept-unenrolled", "acme", "maybe"}).status, 2);
  EXPECT_EQ(admin({"accept-unenrolled", "initech", "on"}).status, 1);
}

TEST_P(AdminTest, ClientsMachinesAndRuntime) {
  EXPECT_EQ(
      admin({"add-client", "acme", "M1", "M2", "--name", "Acme", "--email=it@acme.test"}).status,
      0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::admitted);
  EXPECT_EQ(admin({"revoke", "acme", "M2"}).status, 0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::revoked);
  EXPECT_EQ(admin({"revoke", "acme", "M9"}).status, 1);
  // Adding a listed machine again admits it again.
  EXPECT_EQ(admin({"add-client", "acme", "M2"}).status, 0);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::admitted);
  EXPECT_EQ(find_client(db, "acme")->email, "it@acme.test");

  EXPECT_EQ(admin({"set-runtime", "acme", "--pipeline", "off", "--audit-mode", "deepdive"}).status,
            0);
  EXPECT_EQ(core::dumps(body_json(
                rest_select(service, "acme", "client_runtime",
                            {{"client_key", "eq.acme"}, {"select", "pipeline_enabled,audit_mode"}})
                    .body)),
            R"([{"pipeline_enabled": false, "audit_mode": "deepdive"}])");
  EXPECT_EQ(admin({"set-runtime", "acme", "--audit-mode", "none"}).status, 0);
  EXPECT_EQ(core::dumps(body_json(
                rest_select(service, "acme", "client_runtime",
                            {{"client_key", "eq.acme"}, {"select", "pipeline_enabled,audit_mode"}})
                    .body)),
            R"([{"pipeline_enabled": false, "audit_mode": null}])");
  EXPECT_EQ(admin({"set-runtime", "initech", "--pipeline", "on"}).status, 1);
}

// Every command that reads or changes the server's data leaves a record naming the
// operating-system user who ran it: reading a client's data, and a command that failed or was
// called wrongly, too. Reading the trail itself does not.
TEST_P(AdminTest, EveryCommandIsAuditedWithWhoRanItDoneOrFailed) {
  ASSERT_EQ(admin({"add-client", "acme"}).status, 0);
  db.write([](storage::DbSession& s) { s.run("DELETE FROM audit_log"); });
  EXPECT_EQ(admin({"show", "acme"}).status, 0);
  EXPECT_EQ(admin({"rotate-secret", "initech"}).status, 1);
  EXPECT_EQ(admin({"set-runtime", "acme", "--pipeline", "sideways"}).status, 2);
  EXPECT_EQ(admin({"audit"}).status, 0);
  std::vector<std::string> records;
  for (const auto& r :
       db.query("SELECT actor, action, detail, address FROM audit_log ORDER BY id")) {
    records.push_back(store::value_text(r[0]) + " | " + store::value_text(r[1]) + " | " +
                      store::value_text(r[2]) + " | " + store::value_text(r[3]));
  }
  const std::string from = "local user " + main::os_user();
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "admin | admin_command | show acme | " + from,
                "admin | admin_command_failed | rotate-secret initech | " + from,
                "admin | admin_command_failed | set-runtime acme --pipeline sideways | " + from}));
  EXPECT_NE(main::os_user(), "unknown");
}

TEST_P(AdminTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"add-client"},
      {"add-client", "acme", "--colour", "red"},
      {"add-client", "acme", "--email", "not-an-address"},
      {"add-client", "bad\nkey"},
      {"revoke", "acme"},
      {"set-runtime", "acme"},
      {"set-runtime", "acme", "--pipeline", "maybe"},
      {"set-runtime", "acme", "--audit-mode", "weekly"},
      {"publish-release"},
      {"publish-release", "3.1.0", "--download-url", "ftp://x"},
      {"show"},
      {"rotate-secret"},
      {"accept-unenrolled", "acme"},
      {"set-key"},
  };
  for (const auto& args : cases) {
    const Result r = admin(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
    EXPECT_NE(r.err.find("usage: korvel-cloud"), std::string::npos);
  }
  EXPECT_TRUE(list_clients(db).empty());
}

TEST_P(AdminTest, PublishAndShow) {
  ASSERT_EQ(admin({"publish-release", "3.1.0", "--download-url", "https://example.test/dl"}).status,
            0);
  EXPECT_EQ(latest_manifest(service).body,
            R"({"latest_version": "3.1.0", "download_url": "https://example.test/dl"})");

  const Result added = admin({"add-client", "acme", "--name", "Acme"});
  const Reply enrolled =
      enroll(service, R"({"client_key": "acme", "machine_id": "M1", "enrolment_secret": ")" +
                          printed(added.out, "Enrolment secret:") + R"("})");
  const std::string m1 = body_json(enrolled.body).value("machine_key", "");
  ASSERT_EQ(sync_push(service,
                      R"({"client_key": "acme", "machine_id": "M1", "kind": "workflow_aggregates",
                         "rows": [{"date": "2025-03-03"}, {"date": "2025-03-04"}],
                         "delete_first": true})",
                      m1)
                .status,
            200);
  rest_insert(service, "acme", "sync_log", {}, "",
              R"({"client_key": "acme", "synced_at": "2025-03-04T02:00:00+00:00",
                  "duration_ms": 950, "success": true, "row_counts": {"patterns": "ok"}})");
  const Result r = admin({"show", "acme"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* expected :
       {"Client:   acme", "M1  admitted", "workflow_aggregates   2 rows stored; last push",
        "(2 rows, replacing)", "patterns              0 rows stored; never pushed",
        "sync_log              1 row",
        "2025-03-04T02:00:00+00:00  ok  950 ms  {\"patterns\": \"ok\"}"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  EXPECT_EQ(admin({"show", "initech"}).status, 1);
}

TEST_P(AdminTest, CopiesAnSQLiteFileIntoAnEmptyDatabase) {
  // The source: a server file with a bit of everything, including a loosely typed key.
  const std::string source_path = core::path_to_utf8(dir.path() / "old.db");
  auto source = open_sqlite_database(source_path);
  create_cloud_schema(*source);
  set_setting(*source, kPublishableKeySetting, "pk_old");
  add_client(*source, clock, "acme", std::string("Acme"), std::string("it@acme.test"),
             {"M1", "M2"});
  revoke_machine(*source, clock, "acme", "M2");
  record_refused_push(*source, clock, "acme", "M2");
  set_client_credentials(*source, clock, "acme", secret_hash("kpk_old"), secret_hash("kes_old"));
  Outbox old_outbox{dir.path() / "old-outbox", clock};
  Service old{*source, clock, log, old_outbox, "http://127.0.0.1:9/"};
  const std::string m1 = body_json(enroll(old, R"({"client_key": "acme", "machine_id": "M1",
                                                  "enrolment_secret": "kes_old"})")
                                       .body)
                             .value("machine_key", "");
  ASSERT_EQ(sync_push(old, R"({"client_key": "acme", "machine_id": "M1", "kind": "patterns",
                               "rows": [{"pattern_type": "a", "confidence": 0.4},
                                        {"pattern_type": "b", "confidence": 0.8}]})",
                      m1)
                .status,
            200);
  ASSERT_EQ(rest_insert(old, "acme", "discovery_notes", {}, "",
                        R"([{"client_key": "acme", "recommendation_id": 7, "question": "Q",
                             "answer": true}, {"client_key": "acme", "recommendation_id": "x-1",
                             "question": "Q", "answer": 2.5}])")
                .status,
            201);

  add_client(*source, clock, "initech", std::nullopt, std::nullopt, {});
  close_engagement(*source, clock, "initech", 30, {"admin", ""});

  const Result copied = admin({"copy-from-sqlite", source_path});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_NE(copied.out.find("✓ Copied"), std::string::npos);

  EXPECT_EQ(get_setting(db, kPublishableKeySetting), "pk_old");
  EXPECT_EQ(machine_state(db, "acme", "M1"), MachineState::admitted);
  EXPECT_EQ(machine_state(db, "acme", "M2"), MachineState::revoked);
  // The portal's count of refused pushes, and a closed engagement stays closed with its date.
  EXPECT_EQ(db.query("SELECT refused_count FROM refused_pushes WHERE client_key = 'acme' AND "
                     "machine_id = 'M2'")
                .size(),
            1u);
  ASSERT_TRUE(find_closure(db, "initech"));
  EXPECT_EQ(find_closure(db, "initech")->delete_after,
            find_closure(*source, "initech")->delete_after);
  // The keys come along: the copied server knows the client and its machine.
  EXPECT_EQ(client_of_publishable_key(db, secret_hash("kpk_old")), "acme");
  EXPECT_EQ(machine_of_key(db, secret_hash(m1))->machine_id, "M1");
  const auto top = top_dataset_rows(db, "acme", "patterns", 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["pattern_type"], "b");
  EXPECT_EQ(
      body_json(rest_select(service, "acme", "discovery_notes",
                            {{"client_key", "eq.acme"}, {"select", "recommendation_id,answer"}})
                    .body)
          .dump(),
      R"([{"recommendation_id":7,"answer":1},{"recommendation_id":"x-1","answer":2.5}])");
  // New rows continue after the copied ids.
  ASSERT_EQ(rest_insert(service, "acme", "discovery_notes", {}, "",
                        R"({"client_key": "acme", "recommendation_id": 8, "question": "Q"})")
                .status,
            201);
  EXPECT_EQ(db.query("SELECT MAX(id) FROM discovery_notes")[0][0], store::Value{std::int64_t{3}});

  // A second copy into the now filled database is refused and changes nothing.
  const Result again = admin({"copy-from-sqlite", source_path});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("copy into an empty database"), std::string::npos) << again.err;
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM discovery_notes")[0][0], store::Value{std::int64_t{3}});
  EXPECT_EQ(admin({"copy-from-sqlite", core::path_to_utf8(dir.path() / "missing.db")}).status, 1);
  EXPECT_EQ(admin({"copy-from-sqlite"}).status, 2);
}

TEST_P(AdminTest, PublishWithAnInstallerServesItAndCarriesItsHash) {
  const auto installer = dir.path() / "built.msi";
  core::write_file_atomic(installer, "abc");
  const std::string releases = core::path_to_utf8(dir.path() / "releases");
  const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

  const Result r = admin({"publish-release", "3.2.0", "--changelog-url", "https://example.test/ch",
                          "--installer", core::path_to_utf8(installer), "--releases", releases});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("served at /downloads/korvel-3.2.0.msi"), std::string::npos) << r.out;
  EXPECT_EQ(core::read_file(dir.path() / "releases" / "korvel-3.2.0.msi"), "abc");
  // The link is the server's own address, as the clients reach it.
  EXPECT_EQ(latest_manifest(service).body,
            R"({"latest_version": "3.2.0", "download_url": "http://127.0.0.1:9/downloads/)"
            R"(korvel-3.2.0.msi", "sha256": ")" +
                abc_sha256 + R"(", "changelog_url": "https://example.test/ch"})");
  EXPECT_NE(release_page(service, false).body.find("/downloads/korvel-3.2.0.msi"),
            std::string::npos);

  // A link the admin gives is kept; the file is still attached and hashed.
  core::write_file_atomic(installer, "");
  ASSERT_EQ(
      admin({"publish-release", "3.3.0-rc.1+b7", "--download-url", "https://cdn.example.test/k.msi",
             "--installer=" + core::path_to_utf8(installer), "--releases", releases})
          .status,
      0);
  EXPECT_EQ(
      latest_manifest(service).body,
      R"({"latest_version": "3.3.0-rc.1+b7", "download_url": "https://cdn.example.test/k.msi", )"
      R"("sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})");
  EXPECT_EQ(core::read_file(dir.path() / "releases" / "korvel-3.3.0-rc.1+b7.msi"), "");

  // A missing file fails clearly and changes nothing.
  const std::string before = latest_manifest(service).body;
  const Result missing =
      admin({"publish-release", "3.4.0", "--installer",
             core::path_to_utf8(dir.path() / "nowhere.msi"), "--releases", releases});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No installer file"), std::string::npos) << missing.err;
  EXPECT_EQ(latest_manifest(service).body, before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "releases" / "korvel-3.4.0.msi"));
  // A folder is no installer either.
  EXPECT_EQ(admin({"publish-release", "3.4.0", "--installer", core::path_to_utf8(dir.path()),
                   "--releases", releases})
                .status,
            1);
  EXPECT_EQ(latest_manifest(service).body, before);

  // Versions that cannot name a file in the releases folder are usage errors.
  for (const std::string& version :
       std::vector<std::string>{"../3.4.0", "3.4.0/x", "3.4\\0", "3.4:0", std::string(41, '1')}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(admin({"publish-release", version, "--installer", core::path_to_utf8(installer),
                     "--releases", releases})
                  .status,
              2);
  }
  EXPECT_EQ(admin({"publish-release", "3.4.0", "--releases", releases}).status, 2);
  EXPECT_EQ(latest_manifest(service).body, before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "releases"),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_P(AdminTest, OnlyInstallerNamesReachTheReleasesFolder) {
  const auto releases = dir.path() / "releases";
  std::filesystem::create_directories(releases / "korvel-x.msi");
  core::write_file_atomic(releases / "korvel-3.2.0.msi", "msi");
  core::write_file_atomic(releases / "notes.txt", "x");
  core::write_file_atomic(dir.path() / "korvel-3.2.0.msi", "outside");
  EXPECT_EQ(installer_path(releases, "korvel-3.2.0.msi"), releases / "korvel-3.2.0.msi");
  for (const char* name :
       {"korvel-3.1.0.msi", "notes.txt", "korvel-.msi", "korvel-3.2.0.exe", "korvel-3.2.0.msi/",
        "../korvel-3.2.0.msi", "korvel-../korvel-3.2.0.msi", "korvel-..\\cloud.db.msi",
        "korvel-x.msi", "KORVEL-3.2.0.MSI", "korvel-3.2.0.msi\n", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(installer_path(releases, name));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminTest, ::testing::ValuesIn(backends()), backend_name);

}  // namespace
}  // namespace korvel::cloud::testing
