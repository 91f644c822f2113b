#!/usr/bin/env python3
"""Checks that the fuzz build instruments every library of the tree its targets link.

libFuzzer is guided only by code compiled with coverage, and the sanitizers catch a stray access
only where they are compiled in: a library a fuzz target links without them is code the fuzzer
runs blind. This configures the "fuzz" preset into a temporary folder (configure only, no build),
reads CMake's own account of the build (the file API's code model) and checks, for each fuzz
target, that every source of every library on its link line, and of every library those are built
from, is compiled with -fsanitize=fuzzer-no-link and the address and undefined-behaviour
sanitizers, and that the target's own sources are compiled with -fsanitize=fuzzer.

Exit status: 0 all instrumented, 1 something is not (each source is named), 77 no clang++ to
configure with (ctest shows the test as skipped).
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY"}
FUZZ_SOURCE_FOLDER = "tests/fuzz"


def SanitizerFlags(fragments):
    """The set of names in every -fsanitize= flag of a compile group's command fragments."""
    names = set()
    for fragment in fragments:
        for word in shlex.split(fragment["fragment"]):
            if word.startswith("-fsanitize="):
                names.update(word[len("-fsanitize="):].split(","))
    return names


def ReadCodeModel(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index_files = sorted(name for name in os.listdir(reply) if name.startswith("index-"))
    with open(os.path.join(reply, index_files[-1])) as file:
        index = json.load(file)
    codemodel = next(entry for entry in index["objects"] if entry["kind"] == "codemodel")
    with open(os.path.join(reply, codemodel["jsonFile"])) as file:
        configuration = json.load(file)["configurations"][0]
    targets = {}
    for entry in configuration["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as file:
            targets[entry["id"]] = json.load(file)
    return targets


def LinkedLibraries(target, targets, build):
    """Ids of the tree's libraries a target is built from: its link line and their dependencies."""
    by_artifact = {}
    for candidate_id, candidate in targets.items():
        for artifact in candidate.get("artifacts", []):
            by_artifact[os.path.normpath(os.path.join(build, artifact["path"]))] = candidate_id
    pending = []
    for fragment in target.get("link", {}).get("commandFragments", []):
        if fragment["role"] == "libraries":
            path = os.path.normpath(os.path.join(build, fragment["fragment"]))
            if path in by_artifact:
                pending.append(by_artifact[path])
    pending += [dependency["id"] for dependency in target.get("dependencies", [])]
    found = set()
    while pending:
        library_id = pending.pop()
        if library_id in found or targets[library_id]["type"] not in LIBRARY_TYPES:
            continue
        found.add(library_id)
        pending += [dependency["id"] for dependency in targets[library_id].get("dependencies", [])]
    return found


def UninstrumentedSources(target, required):
    """Each source of the target compiled without every sanitizer name in `required`."""
    missing = []
    for group in target.get("compileGroups", []):
        lacking = required - SanitizerFlags(group.get("compileCommandFragments", []))
        if lacking:
            for index in group["sourceIndexes"]:
                missing.append((target["sources"][index]["path"], sorted(lacking)))
    return missing


def CheckBuild(build):
    targets = ReadCodeModel(build)
    fuzz_targets = [target for target in targets.values()
                    if target["type"] == "EXECUTABLE"
                    and target["paths"]["source"] == FUZZ_SOURCE_FOLDER]
    if not fuzz_targets:
        print(f"no fuzz target configured in {FUZZ_SOURCE_FOLDER}")
        return 1
    faults = {}  # (library or target, source) -> (missing names, fuzz targets that link it)
    for fuzz_target in sorted(fuzz_targets, key=lambda target: target["name"]):
        name = fuzz_target["name"]
        for path, lacking in UninstrumentedSources(fuzz_target, {"fuzzer", "address", "undefined"}):
            faults.setdefault((name, path), (lacking, set()))[1].add(name)
        library_ids = LinkedLibraries(fuzz_target, targets, build)
        if not library_ids:
            faults.setdefault((name, "(no library of the tree linked)"), ([], set()))[1].add(name)
        print(f"{name} links "
              + ", ".join(sorted(targets[library_id]["name"] for library_id in library_ids)))
        for library_id in library_ids:
            library = targets[library_id]
            required = {"fuzzer-no-link", "address", "undefined"}
            if not library.get("compileGroups"):
                faults.setdefault((library["name"], "(no compiled source)"), ([], set()))[1].add(name)
            for path, lacking in UninstrumentedSources(library, required):
                faults.setdefault((library["name"], path), (lacking, set()))[1].add(name)
    for (owner, path), (lacking, linked_by) in sorted(faults.items()):
        print(f"NOT INSTRUMENTED: {owner}: {path} without -fsanitize={','.join(lacking)}"
              f" (in {', '.join(sorted(linked_by))})")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the top of the tree")
    parser.add_argument("--cmake", default="cmake", help="the cmake program to configure with")
    parser.add_argument("--build", help="an already configured fuzz build (with the file API's "
                        "codemodel-v2 query) to check in place of configuring a temporary one")
    args = parser.parse_args()

    if args.build:
        return CheckBuild(args.build)
    if shutil.which("clang++") is None:
        print("clang++ is not installed: the fuzz preset cannot be configured")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="fuzz-configure-") as build:
        query = os.path.join(build, ".cmake", "api", "v1", "query")
        os.makedirs(query)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        configure = subprocess.run(
            [args.cmake, "-S", args.source, "--preset", "fuzz", "-B", build],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if configure.returncode != 0:
            print(configure.stdout)
            print(f"configuring the fuzz preset failed (status {configure.returncode})")
            return 1
        return CheckBuild(build)


if __name__ == "__main__":
    sys.exit(main())
