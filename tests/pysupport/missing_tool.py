"""What a test does when a tool it needs is not installed."""
import os
import sys

SKIP = 77


def missing_tool(what):
    """Skips the test (exit 77), or fails it where scripts/test runs it (BP_TOOLS_REQUIRED=1):
    there scripts/setup has installed every tool, so a missing one is a fault of the setup."""
    if os.environ.get("BP_TOOLS_REQUIRED") == "1":
        print(f"FAIL: {what} is not installed, but scripts/setup should have installed it")
        sys.exit(1)
    print(f"skipped: {what} is not installed (scripts/setup installs it)")
    sys.exit(SKIP)
