// What git needs in the Node tests: no configuration of the machine's own,
// and one author for every commit.
export const ambienteGit = {
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Prova",
  GIT_AUTHOR_EMAIL: "prova@example.invalid",
  GIT_COMMITTER_NAME: "Prova",
  GIT_COMMITTER_EMAIL: "prova@example.invalid",
};
