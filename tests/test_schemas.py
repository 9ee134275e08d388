"""The JSON Schema files that every document the tests read is held to."""

import copy

import jsonschema
import pytest

import json_documents


@pytest.mark.parametrize("name", sorted(json_documents.schemas()))
def test_each_schema_file_is_a_valid_draft_2020_12_schema(name):
    schema = json_documents.schemas()[name]
    assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema"
    assert schema["$id"].endswith("/" + name)
    jsonschema.Draft202012Validator.check_schema(schema)


REPORT = {
    "updater_version": "0.6.2", "platform": "posix", "started": "2024-01-02T03:04:05Z",
    "ended": "2024-01-02T03:04:06Z", "arguments": 1, "applied": False, "exit_code": 1,
    "signature": None, "recovery": "nothing",
    "steps": {
        "wait": {"outcome": "not_run", "error": None, "host_process_id": None},
        "move": {"outcome": "not_run", "error": None, "from": None, "to": None},
        "unpack": {"outcome": "not_run", "error": None, "package": None, "into": None,
                   "problem": None, "message": None, "declared_entries": 0,
                   "walked_entries": 0, "release": None, "transaction": None},
        "delete_package": {"outcome": "not_run", "error": None},
        "relaunch": {"outcome": "not_run", "error": None, "program": None}},
    "entries": [],
    "summary": {"entries": 0, "declared_entries": 0, "unread_entries": 0, "files": 0,
                "folders": 0, "bytes": 0, "skipped": 0, "flattened": 0, "unstamped": 0},
}

ENTRY = {"index": 1, "name": "a.txt", "outcome": "written", "reason": None, "method": 8,
         "path": "a.txt", "size": 3, "bytes": 3, "stamped": True,
         "time": "2019-05-06T07:08:10+02:00", "mode": "0644", "flattened": False,
         "replaces": None, "keeps": None, "folders": [], "blocked_at": None, "blocked_by": None,
         "replaces_updater": False, "step": None, "error": None}


def changed(document, path, value):
    """A deep copy of `document` with the field at `path` set to `value` (None: removed)."""
    result = copy.deepcopy(document)
    target = result
    for key in path[:-1]:
        target = target[key]
    if value is None:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return result


def test_a_sound_report_passes():
    json_documents.validate(REPORT, "report")
    json_documents.validate(changed(REPORT, ["entries"], [ENTRY]), "report")


@pytest.mark.parametrize("path, value", [
    (["summary", "bytes_written"], 0),                    # an old name beside the new ones
    (["summary", "bytes"], None),                         # a field missing
    (["steps", "unpack", "problem"], "the package does not exist"),  # a sentence for a code
    (["started"], "2024-01-02T03:04:05"),                 # a time without its offset
    (["entries"], [dict(ENTRY, time="2019-05-06T07:08:10")]),
    (["entries"], [dict(ENTRY, outcome="Written")]),
], ids=["unknown field", "missing field", "sentence as code", "utc time without zone",
        "entry time without offset", "unknown outcome"])
def test_the_report_schema_refuses(path, value):
    with pytest.raises(AssertionError, match="breaks its schema"):
        json_documents.validate(changed(REPORT, path, value), "report")
