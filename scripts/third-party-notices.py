#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for a release, from what the build linked.

    third-party-notices.py linux   BUILD_DIR OUTPUT FILE...
    third-party-notices.py windows BUILD_DIR OUTPUT FILE... --deps PREFIX --sources-zip NAME

FILE... are the release's programs and libraries. The libraries they contain
or need are found in the build itself:
  linux    the shared libraries each file needs (DT_NEEDED, resolved by ldd),
           and the headers the release's objects included (ninja -t deps),
           each traced to its Debian package;
  windows  the DLLs each file imports, the archives the linker took into each
           program and DLL (their linker maps), and the headers the release's
           objects included, each traced to the deps prefix's record
           (scripts/build-windows-deps.sh) or to its Debian package.
Each library is named with its own (upstream) version, licence and source (the
Debian source package and its version), then each one's
copyright file and the full text of every licence they refer to.

Fails (status 1) when a linked library has no line in packaging/third-party.tsv,
when its origin is unknown, when a Windows file imports a DLL that is neither
Windows' own nor in the release, or when an LGPL library is linked statically
into a Windows file.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMON_LICENSES = "/usr/share/common-licenses"
MINGW = "x86_64-w64-mingw32"
WINDOWS_DLLS = {
    "kernel32", "user32", "gdi32", "shell32", "shlwapi", "advapi32", "ole32", "oleaut32",
    "comdlg32", "comctl32", "msvcrt", "ws2_32", "bcrypt", "uxtheme", "version",
}
# Headers of the C library, the compiler and the kernel: the programs'
# interface to the system, covered by the runtime libraries' own entries.
SYSTEM_HEADER_PACKAGES = re.compile(r"^(libc6-dev|linux-libc-dev|libstdc\+\+-\d+-dev|libgcc-\d+-dev)$")


class Failure(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def read_table():
    table = {}
    with open(os.path.join(ROOT, "packaging", "third-party.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            source, name, licence = line.rstrip("\n").split("\t")
            table[source] = (name, licence)
    return table


class DebianFiles:
    """Which installed Debian package owns a file, from dpkg's own lists."""

    def __init__(self):
        self.owner = {}
        for listing in glob.glob("/var/lib/dpkg/info/*.list"):
            package = os.path.basename(listing)[: -len(".list")].split(":")[0]
            with open(listing, encoding="utf-8", errors="replace") as f:
                for line in f:
                    self.owner.setdefault(line.rstrip("\n"), package)

    def package_of(self, path):
        for candidate in (path, os.path.realpath(path)):
            if candidate in self.owner:
                return self.owner[candidate]
            # /lib is /usr/lib on Debian 12: dpkg may know either spelling.
            for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/")):
                if candidate.startswith(a) and b + candidate[len(a):] in self.owner:
                    return self.owner[b + candidate[len(a):]]
        return None


def debian_source(package):
    source, version = run("dpkg-query", "-W", "-f=${source:Package}\t${source:Version}",
                          package).split("\t")
    return source, version


def upstream_version(debian_version):
    """The version its authors gave a library, from Debian's version of its
    package: without the epoch ("1:"), the Debian revision ("-1+deb12u1") and
    a repacking mark ("+dfsg")."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"[+~](dfsg|ds|repack)\w*$", "", version)


def package_upstream_version(package, debian_version):
    """A package built from another's sources (the MinGW-w64 compilers carry
    GCC's runtime under a version of their own packaging) names them in
    Built-Using: then that source's version is the library's own."""
    built_using = run("dpkg-query", "-W", "-f=${Built-Using}", package).strip()
    match = re.fullmatch(r"(gcc-\d+) \(= ([^)]+)\)", built_using)
    return upstream_version(match.group(2) if match else debian_version)


class Library:
    def __init__(self, source, version, copyright_file, where, how, upstream=None):
        self.source = source
        self.version = upstream or upstream_version(version)  # as its authors number it
        self.copyright_file = copyright_file
        self.where = where  # where its source comes from
        self.how = set()    # how the release holds it
        self.how.add(how)


def objects_headers(build_dir):
    """Headers included by the objects of the release (not tests, benchmarks,
    fuzzers), as ninja recorded them."""
    output = run("ninja", "-C", build_dir, "-t", "deps")
    headers = set()
    skip = False
    for line in output.splitlines():
        if line and not line.startswith(" "):
            target = line.split(":")[0]
            skip = re.search(r"(^|/)(tests|bench|fuzz)/", target) is not None
        elif line.strip() and not skip:
            path = line.strip()
            if not os.path.isabs(path):
                path = os.path.normpath(os.path.join(build_dir, path))
            headers.add(path)
    return headers


def copyright_licences(text):
    """The common licences a Debian copyright file refers to."""
    names = set()
    for match in re.finditer(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+)", text):
        path = os.path.join(COMMON_LICENSES, match.group(1).rstrip("."))
        if os.path.isfile(path):
            # "GPL" is a link to the latest version: one text per licence.
            names.add(os.path.basename(os.path.realpath(path)))
    return names


HEADERS_ONLY = "compiled in (from its headers)"


def write_notices(output, title, libraries, table, sources_note):
    # A library whose headers the build read but which is also linked is
    # simply linked; one that is only read from headers is compiled in.
    for lib in libraries.values():
        if len(lib.how) > 1:
            lib.how.discard(HEADERS_ONLY)
    licences = set()
    parts = []
    ordered = sorted(libraries.values(), key=lambda l: table[l.source][0].lower())
    parts.append(title + "\n\n")
    parts.append("Veltrane itself is under the MIT licence (LICENSE). It contains or needs\n"
                 "the following libraries:\n\n")
    for lib in ordered:
        name, licence = table[lib.source]
        parts.append(f"  {name} {lib.version}\n    Licence: {licence}\n"
                     f"    In this release: {', '.join(sorted(lib.how))}\n"
                     f"    Source: {lib.where}\n")
    parts.append("\n" + sources_note + "\n")
    for lib in ordered:
        name, _ = table[lib.source]
        with open(lib.copyright_file, encoding="utf-8", errors="replace") as f:
            text = f.read()
        licences |= copyright_licences(text)
        heading = f"{name} {lib.version}: copyright and licence (Debian source package {lib.source})"
        parts.append("\n\n" + "=" * 78 + "\n" + heading + "\n" + "=" * 78 + "\n\n" + text)
    for name in sorted(licences):
        with open(os.path.join(COMMON_LICENSES, name), encoding="utf-8") as f:
            text = f.read()
        heading = f"Full text of {name} (referred to above as /usr/share/common-licenses/{name})"
        parts.append("\n\n" + "=" * 78 + "\n" + heading + "\n" + "=" * 78 + "\n\n" + text)
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(parts))


def check_table(libraries, table, why):
    missing = sorted(s for s in libraries if s not in table)
    if missing:
        raise Failure("No notice in packaging/third-party.tsv for: " +
                      "; ".join(f"{s} ({why[s]})" for s in missing))


def linux(args, table):
    dpkg = DebianFiles()
    libraries, why = {}, {}

    def add(path, how, reason):
        package = dpkg.package_of(path)
        if package is None:
            raise Failure(f"{reason}: {path} belongs to no Debian package")
        source, version = debian_source(package)
        copyright_file = f"/usr/share/doc/{package}/copyright"
        if not os.path.isfile(copyright_file):
            raise Failure(f"{reason}: {package} has no {copyright_file}")
        where = (f"Debian source package {source} {version} "
                 f"(apt-get source {source}={version}; https://sources.debian.org/src/{source}/{version}/)")
        if source not in libraries:
            libraries[source] = Library(source, version, copyright_file, where, how,
                                        package_upstream_version(package, version))
            why[source] = reason
        libraries[source].how.add(how)

    for file in args.files:
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", file))
        listing = run("ldd", file)
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", listing, re.M))
        # The dynamic loader is listed by its path alone.
        for path in re.findall(r"^\s*(/\S+) \(", listing, re.M):
            resolved.setdefault(os.path.basename(path), path)
        for name in needed:
            if name not in resolved:
                raise Failure(f"{file} needs {name}, which ldd cannot find")
            add(resolved[name], "shared library (Debian package, a dependency)",
                f"{os.path.basename(file)} needs {name}")
    for header in objects_headers(args.build_dir):
        if not header.startswith("/usr/"):
            continue
        package = dpkg.package_of(header)
        if package is None or SYSTEM_HEADER_PACKAGES.match(package):
            continue
        add(header, HEADERS_ONLY, f"the build includes {header}")
    check_table(libraries, table, why)
    write_notices(args.output, f"Third-party notices for Veltrane {args.version} (Debian package)",
                  libraries, table,
                  "Each library is a Debian package of its own; its source is Debian's source\n"
                  "package of the version named after \"Source\" above.")


def pe_imports(path):
    return re.findall(r"DLL Name: (\S+)", run(f"{MINGW}-objdump", "-p", path))


def map_archives(map_file):
    """The archives the linker took members from, by its map."""
    archives = set()
    with open(map_file, encoding="utf-8", errors="replace") as f:
        in_section = False
        for line in f:
            if line.startswith("Archive member included"):
                in_section = True
                continue
            if in_section and (line.startswith("Discarded input sections") or
                               line.startswith("Memory Configuration") or
                               line.startswith("Allocating common symbols")):
                break
            match = re.match(r"^(\S+\.a)\(", line) if in_section else None
            if match:
                archives.add(os.path.normpath(match.group(1)))
    return archives


def windows(args, table):
    prefix = os.path.realpath(args.deps)
    info = os.path.join(prefix, "share", "veltrane-deps")
    recorded = {}
    with open(os.path.join(info, "files.tsv"), encoding="utf-8") as f:
        for line in f:
            path, source, version = line.rstrip("\n").split("\t")
            recorded[os.path.join(prefix, path)] = (source, version)
    dpkg = DebianFiles()
    build_dir = os.path.realpath(args.build_dir)
    libraries, why = {}, {}
    release = {os.path.basename(f).lower(): f for f in args.files}

    def add_prefix(path, how, reason):
        source, version = recorded[path]
        if source not in libraries:
            where = (f"Debian source package {source} {version}, in {args.sources_zip} "
                     f"({source}_*.dsc and the files it lists)")
            libraries[source] = Library(source, version, os.path.join(info, "copyright", source),
                                        where, how)
            why[source] = reason
        libraries[source].how.add(how)
        return source

    def add_archive(path, into):
        if not os.path.isabs(path):
            return  # a library's own part, from its build tree (a DLL's map)
        path = os.path.realpath(path)
        reason = f"{into} links {path}"
        if path.endswith(".dll.a"):
            how = "imported by " + into  # an import library: the DLL is named on its own
        else:
            how = "linked into " + into
        if path in recorded:
            source = add_prefix(path, how, reason)
            if path.endswith(".a") and not path.endswith(".dll.a") and \
                    table.get(source, ("", ""))[1].startswith("LGPL"):
                raise Failure(f"{into} links the LGPL library {source} statically ({path})")
            return
        if path.startswith(build_dir + os.sep):
            return  # Veltrane's own
        package = dpkg.package_of(path)
        if package is None:
            raise Failure(f"{reason}, whose origin is unknown")
        source, version = debian_source(package)
        if source not in libraries:
            where = (f"Debian source package {source} {version} "
                     f"(https://sources.debian.org/src/{source}/{version}/)")
            libraries[source] = Library(source, version, f"/usr/share/doc/{package}/copyright",
                                        where, how, package_upstream_version(package, version))
            why[source] = reason
        libraries[source].how.add(how)

    for name, file in release.items():
        for dll in pe_imports(file):
            base = dll.lower()
            if base[:-4] in WINDOWS_DLLS:
                continue
            if base not in release:
                raise Failure(f"{name} imports {dll}, which is neither Windows' own nor in the release")
        dll_record = os.path.join(prefix, "bin", os.path.basename(file))
        if dll_record in recorded:
            add_prefix(dll_record, "DLL " + os.path.basename(file), f"{name} is in the release")
            # Named after the source package, without a "lib" in front.
            source = recorded[dll_record][0]
            own = [os.path.join(info, "maps", n + ".map") for n in (source, source.removeprefix("lib"))]
            own = [m for m in own if os.path.isfile(m)]
            if not own:
                raise Failure(f"no linker map of {name} in {info}/maps")
            for archive in map_archives(own[0]):
                add_archive(archive, os.path.basename(file))
            continue
        map_file = os.path.join(build_dir, "maps", os.path.splitext(os.path.basename(file))[0] + ".map")
        if not os.path.isfile(map_file):
            raise Failure(f"{name} is neither Veltrane's (no {map_file}) nor a recorded library")
        for archive in map_archives(map_file):
            add_archive(archive, os.path.basename(file))
    for header in objects_headers(build_dir):
        if os.path.realpath(header) in recorded:
            add_prefix(os.path.realpath(header), HEADERS_ONLY,
                       f"the build includes {header}")
    check_table(libraries, table, why)
    write_notices(args.output,
                  f"Third-party notices for Veltrane {args.version} for Windows (64-bit)",
                  libraries, table,
                  f"The LGPL libraries are DLLs of their own in this folder: you may replace\n"
                  f"them with your own builds of the same interface. {args.sources_zip},\n"
                  f"published beside this release, holds the Debian source packages of every\n"
                  f"library built for it, exactly as built, with Debian's patches, and the\n"
                  f"script that built them (scripts/build-windows-deps.sh), which rebuilds\n"
                  f"the same DLLs from them on Debian 12: see the README.txt inside.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("platform", choices=["linux", "windows"])
    parser.add_argument("build_dir")
    parser.add_argument("output")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--version", required=True)
    parser.add_argument("--deps")
    parser.add_argument("--sources-zip")
    args = parser.parse_args()
    table = read_table()
    try:
        (linux if args.platform == "linux" else windows)(args, table)
    except (Failure, subprocess.CalledProcessError, KeyError, OSError) as error:
        print(f"third-party-notices: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
