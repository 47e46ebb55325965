"""The Windows build's executable itself: a 64-bit console program that needs
no DLL but Windows' own, says what it is in its version resource, and carries
both plugin formats' hosts."""

import pathlib
import re
import shutil
import subprocess

import pytest

import rig

pytestmark = pytest.mark.only_on("windows", "inspects the Windows executable")

# DLLs every Windows x64 installation has. A MinGW runtime DLL (libstdc++-6,
# libgcc_s_seh-1, libwinpthread-1) or a codec DLL (zlib1, libpng16, libjpeg-8)
# here would mean the program does not start on a machine without them.
WINDOWS_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "dxgi.dll", "d2d1.dll",
    "dwrite.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
    "opengl32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uuid.dll",
    "version.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll", "winhttp.dll", "uxtheme.dll",
}


@pytest.fixture(scope="module")
def headers():
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    assert objdump, "x86_64-w64-mingw32-objdump is needed (scripts/setup-windows)"
    return subprocess.run([objdump, "-p", rig.HOST_BINARY], capture_output=True, text=True, check=True).stdout


def test_is_a_64_bit_console_program(headers):
    assert re.search(r"^Magic\s+020b\s+\(PE32\+\)", headers, re.M)
    assert re.search(r"^Subsystem\s+00000003\s+\(Windows CUI\)", headers, re.M)


def test_needs_no_dll_but_windows_own(headers):
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert "kernel32.dll" in imported
    assert imported <= WINDOWS_DLLS, f"not Windows' own: {sorted(imported - WINDOWS_DLLS)}"


def version_string(data, key):
    """A value of the version resource's StringFileInfo (UTF-16, 32-bit aligned)."""
    start = data.find(key.encode("utf-16-le") + b"\0\0")
    assert start >= 0, f"no {key} in the version resource"
    value = start + 2 * len(key) + 2
    value += -value % 4
    end = value
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[value:end].decode("utf-16-le")


def test_version_resource_names_the_product():
    data = pathlib.Path(rig.HOST_BINARY).read_bytes()
    assert version_string(data, "ProductName") == "Orvane VST Host"
    assert version_string(data, "FileDescription") == "Orvane VST Host"
    assert version_string(data, "ProductVersion") == "1.0"
    assert version_string(data, "FileVersion") == "1.0"


def test_both_plugin_formats_are_compiled_in():
    # The entry points each format's host looks up in a plugin module.
    data = pathlib.Path(rig.HOST_BINARY).read_bytes()
    assert b"GetPluginFactory\0" in data   # VST3
    assert b"VSTPluginMain\0" in data      # VST2
