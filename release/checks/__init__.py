"""The checks of the release: each holds one promise that the README, the manual page or
CONTRIBUTING makes of the downloads against the downloads themselves, or two places that must agree
against each other. `release/check` runs them; `tests/release/` keeps each one honest with a fixture
that it must refuse and one that it must accept."""
