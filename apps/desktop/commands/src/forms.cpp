// JSON forms of the results built by the command layer. The typed forms
// write their keys in declaration order through the core's writer; the act's
// free form is a JSON value, whose objects the generic writer always lists in
// byte order of their keys.

#include "forms.hpp"

namespace lumeth::desktop {

core::JsonValue takeover_act_to_value(const core::TakeoverAct& act) {
  core::JsonValue v = core::JsonValue::object();
  v["id"] = act.id.str();
  v["organization_id"] = act.organization_id.str();
  v["capability_id"] = act.capability_id.str();
  v["run_id"] = act.run_id.str();
  v["number"] = act.number;
  v["mission_name"] = act.mission_name;
  v["organization_name"] = act.organization_name;
  v["verdict"] = act.verdict;
  v["succeeded"] = act.succeeded;
  v["exceptions"] = act.exceptions;
  v["decisions"] = act.decisions;
  v["verifier_note"] = act.verifier_note;
  v["next_situation"] = act.next_situation;
  v["sealed_revealed"] = act.sealed_revealed ? core::JsonValue(*act.sealed_revealed) : core::JsonValue(nullptr);
  v["markdown"] = act.markdown;
  v["content_hash"] = act.content_hash;
  v["created_at"] = act.created_at;
  return v;
}

}  // namespace lumeth::desktop

namespace lumeth::core {

void JsonCodec<desktop::DossierStatus>::write(JsonWriter& w, const desktop::DossierStatus& v) {
  w.begin_object();
  w.key("demo_exists");
  w.boolean(v.demo_exists);
  w.key("in_progress");
  w.boolean(v.in_progress);
  w.key("path");
  w.string(v.path);
  w.key("platform");
  w.string(v.platform);
  w.key("current");
  JsonCodec<std::optional<storage::DossierSummary>>::write(w, v.current);
  w.end_object();
}

void JsonCodec<desktop::AuditCheck>::write(JsonWriter& w, const desktop::AuditCheck& v) {
  w.begin_object();
  w.key("ok");
  w.boolean(v.ok);
  w.key("events");
  w.unsigned_integer(v.events);
  w.end_object();
}

void JsonCodec<desktop::MarkdownExport>::write(JsonWriter& w, const desktop::MarkdownExport& v) {
  w.begin_object();
  w.key("path");
  w.string(v.path);
  w.key("markdown");
  w.string(v.markdown);
  w.end_object();
}

void JsonCodec<desktop::HtmlExport>::write(JsonWriter& w, const desktop::HtmlExport& v) {
  w.begin_object();
  w.key("path");
  w.string(v.path);
  w.key("html");
  w.string(v.html);
  w.end_object();
}

}  // namespace lumeth::core
