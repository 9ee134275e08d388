"""What a Windows executable holds, read with pefile: its resources, version block and the DLLs
it imports. Shared by the checks of the built exe and of the release archives."""

RT_VERSION = 16
RT_MANIFEST = 24

# DLLs every Windows installation has; anything else would have to ship beside the exe.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll",
               "ole32.dll", "oleaut32.dll", "shlwapi.dll", "version.dll", "ucrtbase.dll", "ntdll.dll"}


def text(raw):
    return raw.decode("utf-8") if isinstance(raw, bytes) else raw


def resources_of_type(exe, type_id):
    """(name id, language id, bytes) of every resource of `type_id`."""
    found = []
    for kind in exe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append((name.id, language.id,
                              exe.get_data(data.OffsetToData, data.Size)))
    return found


def version_blocks(exe, key):
    return [block for info in exe.FileInfo for block in info if text(block.Key) == key]


def version_strings(exe):
    """{key: value} of the exe's string tables."""
    return {text(k): text(v) for info in version_blocks(exe, "StringFileInfo")
            for table in info.StringTable for k, v in table.entries.items()}


def fixed_version(exe):
    """(file version, product version) of the fixed version block, as four numbers each."""
    fixed = exe.VS_FIXEDFILEINFO[0]

    def split(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return (split(fixed.FileVersionMS, fixed.FileVersionLS),
            split(fixed.ProductVersionMS, fixed.ProductVersionLS))


def foreign_dlls(exe):
    """The imported DLLs that are not part of Windows itself."""
    imported = {text(entry.dll).lower() for entry in exe.DIRECTORY_ENTRY_IMPORT}
    return {dll for dll in imported
            if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")}
