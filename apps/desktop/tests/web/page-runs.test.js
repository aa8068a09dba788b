// Which run the Épreuve's buttons name, in Chromium with a stub of the
// desktop program's bridge: the dossier's newest run belongs to another
// mission than the one shown, so the console's "Reprendre" and "Nouvelle
// tentative" must name the shown mission's own last run, and each history
// entry its own run.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, ids } = require("./fixtures/backend");

const CAP2 = "01J7ZQ8M000000000000000C02";
const RUN_A = "01J7ZQ8M000000000000000X0A";
const RUN_B = "01J7ZQ8M000000000000000X0B";
const RUN_A2 = "01J7ZQ8M000000000000000X0C";

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

function session(runId, capabilityId, runState, succeeded) {
  const contractId = runId.replace("X0", "K0");
  return {
    contract: { id: contractId, capability_id: capabilityId, objective: "Reprendre la mission.", allowed_documents: [], success_criteria: [], allowed_assistance: null, sealed_creator_note: "" },
    run: {
      id: runId,
      contract_id: contractId,
      state: runState,
      outcome: { exercise_id: runId, run_state: runState, succeeded_mission: succeeded, participant_signals: [], creator_interventions: [] },
      started_at: 1726300000,
      ended_at: null,
    },
    events: [],
    creator_role_id: ids.ROLE,
  };
}

test("the console names the shown mission's last run, the history each its own, though the newest run is another mission's", async () => {
  const answers = backendAnswers();
  answers.capability_list = answers.capability_list.concat([
    { ...answers.capability_list[0], id: CAP2, name: "Facturer les adhérents", dependency: null },
  ]);
  answers.exercise_list = [session(RUN_B, CAP2, "completed", true), session(RUN_A, ids.CAP, "interrupted", false)];
  answers.exercise_retry = session(RUN_A2, ids.CAP, "in_progress", false);
  answers.exercise_resume = session(RUN_A, ids.CAP, "in_progress", false);
  const page = await h.open({ bridge: { answers } });
  const openToExercises = async () => {
    await page.click(`[data-open-dossier="${ids.DOSSIER}"]`);
    await page.waitForSelector("#app:not([hidden])");
    await page.keyboard.press("4");
  };
  await openToExercises();
  assert.equal(await page.inputValue("#sel-ex-cap"), ids.CAP);
  assert.deepEqual(
    await page.evaluate(() =>
      Array.from(document.querySelectorAll(".history article")).map((a) => [
        a.querySelector("h3").textContent,
        Array.from(a.querySelectorAll("button")).map((b) => b.className.split(" ").pop() + " " + b.dataset.run),
      ])
    ),
    [
      ["Facturer les adhérents", ["btn-retry-one " + RUN_B]],
      ["Publier la newsletter du mois", ["btn-resume-one " + RUN_A, "btn-retry-one " + RUN_A]],
    ]
  );

  // The console's new attempt retries the shown mission's run, not the newest one.
  await stub.clearCalls(page);
  await page.click("#btn-retry-ex");
  await page.fill("#retry-situation", "depuis un autre poste");
  await page.click('#dlg-retry button[type="submit"]');
  await page.waitForSelector("#exercise-lanes");
  assert.deepEqual((await stub.calls(page))[0], { cmd: "exercise_retry", args: { run_id: RUN_A, situation: "depuis un autre poste" } });

  // Reopened, the console's resume names the same run.
  await page.click("#btn-switch-dossier");
  await openToExercises();
  await stub.clearCalls(page);
  await page.click("#btn-resume-ex");
  await page.waitForSelector("#exercise-lanes");
  assert.deepEqual((await stub.calls(page))[0], { cmd: "exercise_resume", args: { run_id: RUN_A } });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
