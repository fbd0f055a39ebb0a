#pragma once

#include "utils/company_header.h"
#include "viewmodels/hopital_consultations.h"
#include "viewmodels/hopital_facturation.h"
#include "viewmodels/hopital_fiches.h"
#include "viewmodels/hopital_sejours.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kesoru {

// The period reports of the hospital desks: A4, 2 cm margins, as many pages as they need.

// The stays entered in the period: the totals, the count per service name, then one row per
// stay, oldest entry first.
QCoro::Task<QByteArray> rapportHospitalisationsPdf(hopital::Sejours donnees, QDate from, QDate to, CompanyHeader entete);
// The invoices of the period: one row per currency in the order of first occurrence, then one
// row per invoice, earliest first.
QCoro::Task<QByteArray> rapportFacturationPdf(hopital::Factures donnees, QDate from, QDate to, CompanyHeader entete);

// The cards bought in the period: per currency and per mode (cancelled ones apart), then one
// row per card, oldest first.
QCoro::Task<QByteArray> rapportFichesPdf(hopital::Fiches donnees, QDate from, QDate to, CompanyHeader entete);
// The consultations of the period: the count per doctor, then one row per consultation, oldest first.
QCoro::Task<QByteArray> rapportConsultationsPdf(hopital::Consultations donnees, QDate from, QDate to, CompanyHeader entete);

QString nomRapportFiches(QDate from, QDate to);
QString nomRapportConsultations(QDate from, QDate to);
QString nomRapportHospitalisations(QDate from, QDate to);
QString nomRapportFacturation(QDate from, QDate to);

} // namespace kesoru
