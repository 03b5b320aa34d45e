// Starts the page of a `tav --serve` run: the page (page.js), its wiring
// (page_wiring.js), then the drawing and the run's state from the host.

import { Page } from './page.js';
import { wirePage } from './page_wiring.js';
import { localiseChrome } from './texts.js';

const page = new Page();
window.tavPage = page;
localiseChrome();
wirePage(page);
page.start();
