"""The programs' JSON documents, read and held to their schemas (schemas/*.schema.json) by a real
validator, so that every document a test reads is also checked field by field."""

import json
import threading
import time
from pathlib import Path

import jsonschema

SCHEMAS = Path(__file__).resolve().parent.parent / "schemas"
KINDS = ("check", "installed", "pack", "report")


def _load_schemas():
    return {path.name: json.loads(path.read_text(encoding="utf-8"))
            for path in sorted(SCHEMAS.glob("*.schema.json"))}


def _validators():
    schemas = _load_schemas()
    cls = jsonschema.Draft202012Validator
    try:
        from referencing import Registry, Resource  # jsonschema 4.18 and later
        registry = Registry().with_resources(
            (schema["$id"], Resource.from_contents(schema)) for schema in schemas.values())
        make = lambda schema: cls(schema, registry=registry)
    except ImportError:  # Debian's older jsonschema resolves through a store
        store = {schema["$id"]: schema for schema in schemas.values()}
        make = lambda schema: cls(schema, resolver=jsonschema.RefResolver.from_schema(
            schema, store=store))
    return {kind: make(schemas[kind + ".schema.json"]) for kind in KINDS}


_VALIDATORS = None
# The differential tests validate from several threads at once, and the older validator's
# reference resolver keeps a stack of scopes that two threads would tangle.
_LOCK = threading.Lock()


def validate(document, kind):
    """Raises when `document` breaks the schema of `kind`; returns it otherwise."""
    global _VALIDATORS
    with _LOCK:
        if _VALIDATORS is None:
            _VALIDATORS = _validators()
        errors = sorted(_VALIDATORS[kind].iter_errors(document), key=lambda e: list(e.path))
    assert not errors, "%s document breaks its schema:\n%s" % (kind, "\n".join(
        "%s: %s" % ("/".join(str(p) for p in e.path), e.message) for e in errors[:10]))
    return document


def loads(text, kind=None):
    """One document from `text` (str or bytes), validated; `kind` is found from its fields when
    not given."""
    document = json.loads(text)
    return validate(document, kind or kind_of(document))


def kind_of(document):
    if "updater_version" in document:
        return "report"
    if "listed_files" in document:
        return "installed"
    if "release_record" in document:
        return "pack"
    return "check"


def utc_offset_now():
    """The UTC offset in force now as a document's times carry it: "+02:00"."""
    text = time.strftime("%z")
    return text[:3] + ":" + text[3:]


def schemas():
    """Every schema file's document, by file name."""
    return _load_schemas()
