"""What Windows shows of the built updater.exe: its version block, its manifest and the DLLs it
needs. Run for the Windows build only (tests/CMakeLists.txt); the file name keeps it out of the
end-to-end run."""

import xml.etree.ElementTree as ElementTree

import pefile
import pytest

from pe_image import (RT_MANIFEST, RT_VERSION, fixed_version, foreign_dlls, resources_of_type,
                      text, version_blocks)

ENGLISH_US = 0x0409

STRING_TABLE = [
    ("Comments", "Tessan Updater"),
    ("CompanyName", "Tessan"),
    ("FileDescription", "Tessan Updater"),
    ("FileVersion", "0.6.2"),
    ("InternalName", "updater"),
    ("OriginalFilename", "updater.exe"),
    ("LegalCopyright", None),  # our own notice: only its place and presence are fixed
    ("ProductName", "Tessan Updater"),
    ("ProductVersion", "0.6.2"),
]

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


@pytest.fixture(scope="module")
def exe(platform):
    return pefile.PE(str(platform.updater))


def test_the_exe_holds_one_version_block_and_one_manifest(exe):
    kinds = sorted(kind.id for kind in exe.DIRECTORY_ENTRY_RESOURCE.entries)
    assert kinds == [RT_VERSION, RT_MANIFEST]
    assert [(n, lang) for n, lang, _ in resources_of_type(exe, RT_VERSION)] == [(1, ENGLISH_US)]
    assert [(n, lang) for n, lang, _ in resources_of_type(exe, RT_MANIFEST)] == [(1, ENGLISH_US)]


def test_file_and_product_version_are_0_6_2_0(exe):
    assert fixed_version(exe) == ((0, 6, 2, 0), (0, 6, 2, 0))


def test_one_us_english_unicode_string_table_holds_the_nine_values_in_order(exe):
    (string_info,) = version_blocks(exe, "StringFileInfo")
    (table,) = string_info.StringTable
    assert text(table.LangID).upper() == "040904B0"
    entries = [(text(k), text(v)) for k, v in table.entries.items()]
    assert [k for k, _ in entries] == [k for k, _ in STRING_TABLE]
    for (key, value), (_, expected) in zip(entries, STRING_TABLE):
        if expected is None:
            assert value.strip(), key + " is empty"
        else:
            assert value == expected, key


def test_translation_is_us_english_unicode(exe):
    (var_info,) = version_blocks(exe, "VarFileInfo")
    assert [{text(k): v for k, v in var.entry.items()} for var in var_info.Var] == [
        {"Translation": "0x0409 0x04b0"}]


def test_manifest_holds_only_the_trust_information_as_invoker_without_ui_access(exe):
    ((_, _, raw),) = resources_of_type(exe, RT_MANIFEST)
    root = ElementTree.fromstring(raw)
    assert root.tag == ASM_V1 + "assembly"
    assert [child.tag for child in root] == [ASM_V3 + "trustInfo"]
    path = ["security", "requestedPrivileges", "requestedExecutionLevel"]
    element = root[0]
    for tag in path:
        assert [child.tag for child in element] == [ASM_V3 + tag]
        element = element[0]
    assert element.attrib == {"level": "asInvoker", "uiAccess": "false"}
    assert len(element) == 0


def test_the_exe_imports_only_system_dlls(exe):
    imported = {text(entry.dll).lower() for entry in exe.DIRECTORY_ENTRY_IMPORT}
    assert "kernel32.dll" in imported
    assert foreign_dlls(exe) == set()
